#include "ui/pages/KeepMoreDlg.h"

#include <algorithm>
#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/win/MessageBox.h"

namespace {

constexpr std::array<std::int32_t, 3> kUnitSeconds = {1, 60, 3600};

}  // namespace

KeepMoreDlg::KeepMoreDlg(const Choices& choices, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Near duplicates - %1").arg(QString::fromLatin1(win::kCaption)));
  auto* loose = new QGroupBox(QStringLiteral("Compare the ticked fields loosely"), this);
  m_pSubject = new QCheckBox(QStringLiteral("&Subjects without Re:, Fwd: and [list] tags in front"), loose);
  m_pAddresses = new QCheckBox(QStringLiteral("&Addresses without display names, receivers in any order"), loose);
  m_pSpaces = new QCheckBox(QStringLiteral("&White space and line ends as one space"), loose);
  auto* looseLayout = new QVBoxLayout(loose);
  for (QCheckBox* c : {m_pSubject, m_pAddresses, m_pSpaces}) looseLayout->addWidget(c);

  auto* limits = new QGroupBox(QStringLiteral("Near, but not too near"), this);
  m_pDates = new QCheckBox(QStringLiteral("&Dates within:"), limits);
  m_pDates->setToolTip(QStringLiteral("Mails alike in every other compared field whose dates lie this close "
                                      "together are duplicates (needs the Date and Time criterion)"));
  m_pDateAmount = new QSpinBox(limits);
  m_pDateUnit = new QComboBox(limits);
  m_pDateUnit->addItems({QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours")});
  m_pSize = new QCheckBox(QStringLiteral("Si&ze guard: keep a duplicate whose size differs by more than"), limits);
  m_pSize->setToolTip(QStringLiteral("Percent of the larger of the two sizes"));
  m_pSizePercent = new QSpinBox(limits);
  m_pSizePercent->setRange(0, 99);
  m_pSizePercent->setSuffix(QStringLiteral(" %"));
  auto* limitsLayout = new QGridLayout(limits);
  limitsLayout->addWidget(m_pDates, 0, 0);
  limitsLayout->addWidget(m_pDateAmount, 0, 1);
  limitsLayout->addWidget(m_pDateUnit, 0, 2);
  limitsLayout->addWidget(m_pSize, 1, 0);
  limitsLayout->addWidget(m_pSizePercent, 1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(loose);
  layout->addWidget(limits);
  layout->addWidget(buttons);

  m_pSubject->setChecked((choices.nNormalize & 1) != 0);
  m_pAddresses->setChecked((choices.nNormalize & 2) != 0);
  m_pSpaces->setChecked((choices.nNormalize & 4) != 0);
  // A tolerance is shown in the largest unit that holds it whole.
  int nUnit = 0;
  std::int32_t nAmount = std::max<std::int32_t>(choices.nDateToleranceSeconds, 0);
  for (int u = 2; u > 0; --u)
    if (nAmount > 0 && nAmount % kUnitSeconds[u] == 0) {
      nUnit = u;
      break;
    }
  m_pDateUnit->setCurrentIndex(nUnit);
  m_pDateAmount->setRange(0, kMaxToleranceSeconds / kUnitSeconds[nUnit]);
  m_pDateAmount->setValue(choices.nDateToleranceSeconds >= 0 ? nAmount / kUnitSeconds[nUnit] : 2);
  m_pDates->setChecked(choices.nDateToleranceSeconds >= 0);
  m_pSize->setChecked(choices.nSizeGuardPercent >= 0);
  m_pSizePercent->setValue(choices.nSizeGuardPercent >= 0 ? choices.nSizeGuardPercent : 10);
  UpdateEnabled();

  connect(m_pDates, &QCheckBox::toggled, this, &KeepMoreDlg::UpdateEnabled);
  connect(m_pSize, &QCheckBox::toggled, this, &KeepMoreDlg::UpdateEnabled);
  connect(m_pDateUnit, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
    // A year at most, whatever the unit.
    m_pDateAmount->setMaximum(kMaxToleranceSeconds / kUnitSeconds[static_cast<std::size_t>(std::max(nIndex, 0))]);
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void KeepMoreDlg::UpdateEnabled() {
  m_pDateAmount->setEnabled(m_pDates->isChecked());
  m_pDateUnit->setEnabled(m_pDates->isChecked());
  m_pSizePercent->setEnabled(m_pSize->isChecked());
}

KeepMoreDlg::Choices KeepMoreDlg::Current() const {
  Choices c;
  c.nNormalize = static_cast<std::uint8_t>((m_pSubject->isChecked() ? 1 : 0) | (m_pAddresses->isChecked() ? 2 : 0) |
                                           (m_pSpaces->isChecked() ? 4 : 0));
  if (m_pDates->isChecked())
    c.nDateToleranceSeconds =
        m_pDateAmount->value() * kUnitSeconds[static_cast<std::size_t>(std::max(m_pDateUnit->currentIndex(), 0))];
  if (m_pSize->isChecked()) c.nSizeGuardPercent = m_pSizePercent->value();
  return c;
}
