// What the criteria and action page decides, apart from its widgets: the
// row texts of its two criteria lists and of the action combo, and the
// checks and run-settings writes of Next, in their fixed order.
//
// User-interface thread only (it writes the run settings).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunSettings.h"

namespace criteriarules {

inline constexpr const char16_t* kNoSavingPath = u"Please browse saving location to continue.";
inline constexpr const char16_t* kNoSubFolder = u"Please enter Folder name of sub folder";
inline constexpr const char16_t* kNoMailCriteria =
    u"please select at least one option for comparison criteria for duplicate items";
inline constexpr const char16_t* kNoContactCriteria =
    u"please select at least one option for comparison criteria for duplicate items in contacts";

inline constexpr std::array<const char16_t*, 6> kMailRows = {
    u"Subject", u"Sender Name/Address", u"Receiver Name/Address",
    u"Date and Time", u"Body", u"Attachments"};
inline constexpr std::array<const char16_t*, 7> kContactRows = {
    u"First Name", u"Middle Name", u"Last Name", u"FullName",
    u"Email Address", u"Primary Phone Number", u"Company Name"};
inline constexpr std::array<const char16_t*, 4> kActions = {
    u"Delete Permanently", u"Move to Trash", u"Move to sub folder", u"Copy to sub folder"};

// The actions that need a sub folder name.
[[nodiscard]] inline bool ActionNeedsFolder(int nAction) { return nAction == 2 || nAction == 3; }

// The page's controls as Next reads them.
struct CriteriaChoices {
  bool bNewFiles = true;
  std::u16string strSavingPath;
  int nAction = 0;
  std::u16string strSubFolder;
  bool bMailCriteria = true;
  std::vector<bool> vecMailRows;     // check marks, in the list's order
  bool bContactCriteria = true;
  std::vector<bool> vecContactRows;  // check marks, in the list's order
};

// Which copy stays: the rows of the two rule combos, in KeepRule::Kind
// order (first, newest, oldest, largest, smallest, in folder, not in folder).
inline constexpr std::array<const char16_t*, 7> kKeepRows = {
    u"The first one found (as before)", u"The newest", u"The oldest", u"The largest", u"The smallest",
    u"The one in folder...", u"Not the one in folder..."};
inline constexpr const char16_t* kNoKeepFolder = u"Please enter the folder name of the rule that chooses the copy that stays";
inline constexpr const char16_t* kToleranceNeedsDate =
    u"Dates within a tolerance need the Date and Time criterion of mail items";

[[nodiscard]] inline bool KeepRowNeedsFolder(int nRow) { return nRow == 5 || nRow == 6; }

// The keep controls as Next reads them: the rule, the tie-breaker (each a
// kKeepRows index with its folder name) and the More... dialog's options.
struct KeepChoices {
  int nRule = 0;
  std::u16string strFolder;
  int nTieRule = 0;
  std::u16string strTieFolder;
  std::uint8_t nNormalize = 0;
  std::int32_t nDateToleranceSeconds = -1;
  std::int32_t nSizeGuardPercent = -1;
};

// Writes the keep options after the criteria (the date tolerance needs the
// date criterion that ApplyCriteriaNext wrote); a message when refused, and
// then the settings' keep options are left as they were.
[[nodiscard]] std::optional<std::u16string> ApplyKeepNext(RunSettings& settings, const KeepChoices& choices);

// Runs Next's steps in order and returns the message of the first one that
// refuses; what the steps before it wrote stays written. Texts are only
// tested for being empty. A switched-off group leaves its bytes alone.
[[nodiscard]] std::optional<std::u16string> ApplyCriteriaNext(RunSettings& settings,
                                                              const CriteriaChoices& choices);

}  // namespace criteriarules
