// The criteria and action page (template 133). The user chooses which
// fields make two documents duplicates (a list of mail fields and a list of
// contact fields, each switched on or off as a whole) and what happens to
// duplicates: removed from the original databases by one of four actions
// (delete, trash, move or copy to a sub folder), or the originals left alone
// and cleaned copies written as new NSF files into a chosen folder. In the
// room the template leaves beside the criteria lists: which copy of each
// group stays (a rule and a tie-breaker, a folder name for the folder rules)
// and "More..." for the near-duplicate options (KeepMoreDlg). Next
// checks the choices, writes them into the run settings and opens the
// summary and progress page (134).
//
// User-interface thread only.
#pragma once

#include "ui/frame/WizardPage.h"
#include "ui/pages/KeepMoreDlg.h"

class QTreeWidget;

class SaveingOptionDlg : public frame::CWizardPage {
  Q_OBJECT
public:
  static constexpr int kTemplateId = 133;
  static constexpr int kMailGroup = 1074;
  static constexpr int kMailList = 1015;
  static constexpr int kContactGroup = 1075;
  static constexpr int kContactList = 1073;
  static constexpr int kOriginalMode = 1060;
  static constexpr int kActionCombo = 1057;
  static constexpr int kFolderLabel = 1077;
  static constexpr int kFolderEdit = 1076;
  static constexpr int kNewFileMode = 1061;
  static constexpr int kSavingPath = 1058;
  static constexpr int kBrowse = 1059;
  // Not in the template: placed in the right halves of the criteria groups.
  static constexpr int kKeepLabel = 2001;
  static constexpr int kKeepCombo = 2002;
  static constexpr int kKeepFolder = 2003;
  static constexpr int kTieLabel = 2004;
  static constexpr int kTieCombo = 2005;
  static constexpr int kTieFolder = 2006;
  static constexpr int kMore = 2007;

  SaveingOptionDlg(RunSettings& settings, frame::CWizardPage* pCreator);

  void FillSampleContents() override;

  // The near-duplicate options More... last accepted.
  const KeepMoreDlg::Choices& LooseChoices() const { return m_loose; }
  // Opens the More... dialog (tests run it and answer it).
  void OnMore();

protected:
  bool OnInitDialog() override;
  void OnNext() override;

private:
  void SetUpList(int id, const char16_t* const* rows, std::size_t nRows);
  void SelectNewFileMode();
  void SelectOriginalMode();
  void OnActionChanged(int nIndex);
  void OnBrowse();
  std::vector<bool> RowChecks(int id) const;
  void AddKeepControls();

  KeepMoreDlg::Choices m_loose;
};
