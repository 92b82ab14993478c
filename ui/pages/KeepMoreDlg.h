// The criteria page's "More..." dialog: how loosely the compared fields
// match. Three normalisation ticks (subjects without reply prefixes and list
// tags, addresses without display names, white space as one space), dates
// within a tolerance (seconds, minutes or hours) and the size guard (off, or
// a percent). OK hands the choices back; Cancel leaves them as they were.
//
// User-interface thread only.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QSpinBox;

class KeepMoreDlg : public QDialog {
  Q_OBJECT
public:
  struct Choices {
    std::uint8_t nNormalize = 0;             // KeepOptions::Normalize bits
    std::int32_t nDateToleranceSeconds = -1;  // -1: off
    std::int32_t nSizeGuardPercent = -1;      // -1: off
    bool operator==(const Choices&) const = default;
  };

  KeepMoreDlg(const Choices& choices, QWidget* parent);

  // What the controls say now.
  Choices Current() const;

  // The most seconds a tolerance may span (a year).
  static constexpr std::int32_t kMaxToleranceSeconds = 31'536'000;

private:
  void UpdateEnabled();

  QCheckBox* m_pSubject;
  QCheckBox* m_pAddresses;
  QCheckBox* m_pSpaces;
  QCheckBox* m_pDates;
  QSpinBox* m_pDateAmount;
  QComboBox* m_pDateUnit;  // seconds, minutes, hours
  QCheckBox* m_pSize;
  QSpinBox* m_pSizePercent;
};
