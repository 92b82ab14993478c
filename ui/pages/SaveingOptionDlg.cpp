#include "ui/pages/SaveingOptionDlg.h"

#include <algorithm>
#include <tuple>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "engine/RunSettings.h"
#include "platform/Paths.h"
#include "ui/pages/SaveingOptionDlgRules.h"
#include "ui/win/Shell.h"

SaveingOptionDlg::SaveingOptionDlg(RunSettings& settings, frame::CWizardPage* pCreator)
    : frame::CWizardPage(kTemplateId, settings, pCreator) {}

bool SaveingOptionDlg::OnInitDialog() {
  CheckDlgButton(kMailGroup, true);
  CheckDlgButton(kContactGroup, true);
  SelectNewFileMode();
  SetUpList(kMailList, criteriarules::kMailRows.data(), criteriarules::kMailRows.size());
  SetUpList(kContactList, criteriarules::kContactRows.data(), criteriarules::kContactRows.size());
  auto* combo = DlgItem<QComboBox>(kActionCombo);
  for (const char16_t* action : criteriarules::kActions) {
    combo->addItem(QString::fromStdU16String(action));
  }
  combo->setCurrentIndex(0);

  // The lists keep their check marks while their group is off.
  connect(DlgItem<QAbstractButton>(kMailGroup), &QAbstractButton::toggled, this,
          [this](bool bOn) { EnableDlgItem(kMailList, bOn); });
  connect(DlgItem<QAbstractButton>(kContactGroup), &QAbstractButton::toggled, this,
          [this](bool bOn) { EnableDlgItem(kContactList, bOn); });
  connect(DlgItem<QAbstractButton>(kNewFileMode), &QAbstractButton::clicked, this,
          &SaveingOptionDlg::SelectNewFileMode);
  connect(DlgItem<QAbstractButton>(kOriginalMode), &QAbstractButton::clicked, this,
          &SaveingOptionDlg::SelectOriginalMode);
  connect(combo, &QComboBox::currentIndexChanged, this, &SaveingOptionDlg::OnActionChanged);
  connect(DlgItem<QAbstractButton>(kBrowse), &QAbstractButton::clicked, this,
          &SaveingOptionDlg::OnBrowse);
  AddKeepControls();
  return true;
}

void SaveingOptionDlg::AddKeepControls() {
  const auto add = [this](int id, win::ControlKind kind, const char* text, QRect rect, QStringList flags = {}) {
    win::ControlTemplate c;
    c.nId = id;
    c.kind = kind;
    c.strText = QString::fromLatin1(text);
    c.rectDlu = rect;
    c.flags = std::move(flags);
    return AddDlgItem(c);
  };
  using K = win::ControlKind;
  add(kKeepLabel, K::staticText, "Which copy stays:", QRect(214, 64, 150, 8));
  add(kKeepCombo, K::droplist, "", QRect(214, 74, 150, 100));
  add(kKeepFolder, K::edit, "", QRect(214, 92, 150, 14), {QStringLiteral("border"), QStringLiteral("autohscroll"),
                                                          QStringLiteral("hidden")});
  add(kTieLabel, K::staticText, "If they tie, then:", QRect(214, 152, 150, 8));
  add(kTieCombo, K::droplist, "", QRect(214, 162, 150, 100));
  add(kTieFolder, K::edit, "", QRect(214, 178, 150, 14), {QStringLiteral("border"), QStringLiteral("autohscroll"),
                                                          QStringLiteral("hidden")});
  add(kMore, K::button, "More...", QRect(214, 195, 55, 14));
  const QString folderHint = QStringLiteral("Folder name, levels joined by \\");
  for (int id : {kKeepFolder, kTieFolder}) DlgItem<QLineEdit>(id)->setPlaceholderText(folderHint);
  DlgItem<QWidget>(kMore)->setToolTip(
      QStringLiteral("Near duplicates: subjects, addresses and white space compared loosely, dates within a "
                     "tolerance, a size guard"));
  for (const auto& [comboId, folderId, labelId] :
       {std::tuple(kKeepCombo, kKeepFolder, kKeepLabel), std::tuple(kTieCombo, kTieFolder, kTieLabel)}) {
    auto* combo = DlgItem<QComboBox>(comboId);
    for (const char16_t* row : criteriarules::kKeepRows) combo->addItem(QString::fromStdU16String(row));
    combo->setCurrentIndex(0);
    if (auto* label = DlgItem<QLabel>(labelId)) label->setBuddy(combo);
    connect(combo, &QComboBox::currentIndexChanged, this, [this, folderId = folderId](int nRow) {
      ShowDlgItem(folderId, criteriarules::KeepRowNeedsFolder(nRow));
    });
  }
  // A tie-breaker means something only after a rule that can tie.
  const auto tieShown = [this](int nRow) {
    EnableDlgItem(kTieLabel, nRow != 0);
    EnableDlgItem(kTieCombo, nRow != 0);
    EnableDlgItem(kTieFolder, nRow != 0);
  };
  connect(DlgItem<QComboBox>(kKeepCombo), &QComboBox::currentIndexChanged, this, tieShown);
  tieShown(0);
  connect(DlgItem<QAbstractButton>(kMore), &QAbstractButton::clicked, this, &SaveingOptionDlg::OnMore);
}

void SaveingOptionDlg::OnMore() {
  KeepMoreDlg dialog(m_loose, this);
  if (dialog.exec() == QDialog::Accepted) m_loose = dialog.Current();
}

namespace {

// The criteria lists' rectangles hold a few rows fewer than the lists have.
// Their rows are stretched so that the rows shown fill the viewport exactly,
// and the list scrolls a whole row at a time: no row is ever shown cut in
// half, and the rest are a scroll away.
class WholeRowsDelegate : public QStyledItemDelegate {
public:
  explicit WholeRowsDelegate(QTreeWidget* list) : QStyledItemDelegate(list), m_pList(list) {
    list->viewport()->installEventFilter(this);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_nRowHeight > size.height()) size.setHeight(m_nRowHeight);
    return size;
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) Fit();
    return QStyledItemDelegate::eventFilter(watched, event);
  }

private:
  void Fit() {
    const int nViewport = m_pList->viewport()->height();
    // The rows' own height, as the view measures them (check box included).
    const int nStretched = m_nRowHeight;
    m_nRowHeight = 0;
    const int nNatural = m_pList->sizeHintForRow(0);
    m_nRowHeight = nStretched;
    if (nViewport <= 0 || nNatural <= 0) return;
    const int nRows = std::max(1, nViewport / nNatural);
    const int nHeight = nViewport / nRows;
    if (nHeight == m_nRowHeight) return;
    m_nRowHeight = nHeight;
    emit sizeHintChanged(m_pList->model()->index(0, 0));
    m_pList->doItemsLayout();
  }

  QTreeWidget* m_pList;  // not owned: the list is the delegate's parent
  int m_nRowHeight = 0;
};

}  // namespace

void SaveingOptionDlg::SetUpList(int id, const char16_t* const* rows, std::size_t nRows) {
  auto* list = DlgItem<QTreeWidget>(id);
  list->setColumnCount(1);
  list->setHeaderLabels({QStringLiteral("Comparison Fields ")});
  list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->setColumnWidth(0, 200);
  list->setUniformRowHeights(true);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  list->setItemDelegate(new WholeRowsDelegate(list));
  for (std::size_t i = 0; i < nRows; ++i) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, QString::fromStdU16String(rows[i]));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
  }
}

void SaveingOptionDlg::SelectNewFileMode() {
  CheckDlgButton(kOriginalMode, false);
  EnableDlgItem(kActionCombo, false);
  CheckDlgButton(kNewFileMode, true);
  EnableDlgItem(kSavingPath, true);
  EnableDlgItem(kBrowse, true);
  EnableDlgItem(kFolderEdit, false);
}

void SaveingOptionDlg::SelectOriginalMode() {
  CheckDlgButton(kOriginalMode, true);
  EnableDlgItem(kActionCombo, true);
  CheckDlgButton(kNewFileMode, false);
  EnableDlgItem(kSavingPath, false);
  EnableDlgItem(kBrowse, false);
  EnableDlgItem(kFolderEdit, true);
}

void SaveingOptionDlg::OnActionChanged(int nIndex) {
  const bool bShow = criteriarules::ActionNeedsFolder(nIndex);
  ShowDlgItem(kFolderLabel, bShow);
  ShowDlgItem(kFolderEdit, bShow);
}

void SaveingOptionDlg::OnBrowse() {
  // Cancel leaves the typed or earlier chosen location as it is.
  // The browser starts at the desktop folder.
  const QString folder = win::BrowseForFolder(nullptr, QStringLiteral("Select Folder"),
                                              QString::fromStdString(platform::DesktopFolder()));
  if (!folder.isEmpty()) {
    SetDlgItemText(kSavingPath, folder);
  }
}

std::vector<bool> SaveingOptionDlg::RowChecks(int id) const {
  std::vector<bool> checks;
  const auto* list = DlgItem<QTreeWidget>(id);
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    checks.push_back(list->topLevelItem(i)->checkState(0) == Qt::Checked);
  }
  return checks;
}

void SaveingOptionDlg::OnNext() {
  criteriarules::CriteriaChoices choices;
  choices.bNewFiles = IsDlgButtonChecked(kNewFileMode);
  choices.strSavingPath = GetDlgItemText(kSavingPath).toStdU16String();
  choices.nAction = DlgItem<QComboBox>(kActionCombo)->currentIndex();
  choices.strSubFolder = GetDlgItemText(kFolderEdit).toStdU16String();
  choices.bMailCriteria = IsDlgButtonChecked(kMailGroup);
  choices.vecMailRows = RowChecks(kMailList);
  choices.bContactCriteria = IsDlgButtonChecked(kContactGroup);
  choices.vecContactRows = RowChecks(kContactList);
  if (auto message = criteriarules::ApplyCriteriaNext(m_settings, choices)) {
    Notice(QString::fromStdU16String(*message));
    return;
  }
  criteriarules::KeepChoices keep;
  keep.nRule = DlgItem<QComboBox>(kKeepCombo)->currentIndex();
  keep.strFolder = GetDlgItemText(kKeepFolder).trimmed().toStdU16String();
  keep.nTieRule = DlgItem<QComboBox>(kTieCombo)->currentIndex();
  keep.strTieFolder = GetDlgItemText(kTieFolder).trimmed().toStdU16String();
  keep.nNormalize = m_loose.nNormalize;
  keep.nDateToleranceSeconds = m_loose.nDateToleranceSeconds;
  keep.nSizeGuardPercent = m_loose.nSizeGuardPercent;
  if (auto message = criteriarules::ApplyKeepNext(m_settings, keep)) {
    Notice(QString::fromStdU16String(*message));
    return;
  }
  OpenNextPage(134, m_pNextPage);
}

void SaveingOptionDlg::FillSampleContents() {
  SelectOriginalMode();
  DlgItem<QComboBox>(kActionCombo)->setCurrentIndex(2);
  SetDlgItemText(kFolderEdit, QStringLiteral("Duplicates"));
  DlgItem<QTreeWidget>(kMailList)->topLevelItem(4)->setCheckState(0, Qt::Unchecked);
  DlgItem<QTreeWidget>(kContactList)->topLevelItem(5)->setCheckState(0, Qt::Unchecked);
  DlgItem<QComboBox>(kKeepCombo)->setCurrentIndex(1);
  DlgItem<QComboBox>(kTieCombo)->setCurrentIndex(5);
  SetDlgItemText(kTieFolder, QStringLiteral("Projects\\2019"));
}
