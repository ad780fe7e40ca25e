// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_picker_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/ids.h"

namespace kelvaro::ui {

namespace {

QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

WindowPickerDialog::WindowPickerDialog(std::vector<desktop::WindowInfo> windows, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QString::number(ids::WindowPickerDialog));
  setWindowTitle(QStringLiteral("Pick Window"));
  for (auto& window : windows) {
    if (window.own || (window.title.empty() && window.className.empty())) continue;
    shown_.push_back(std::move(window));
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose the window the keys go to:"), this));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(ids::WindowPickerList));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Application name"), QStringLiteral("Application class")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const desktop::WindowInfo& window : shown_) {
    list_->addTopLevelItem(new QTreeWidgetItem({Text(window.title), Text(window.className)}));
  }
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  if (!shown_.empty()) list_->setCurrentItem(list_->topLevelItem(0));
  layout->addWidget(list_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!shown_.empty());
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &WindowPickerDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &WindowPickerDialog::reject);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &WindowPickerDialog::accept);
  resize(520, 300);
}

void WindowPickerDialog::accept() {
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  chosen_ = shown_[static_cast<std::size_t>(row)];
  QDialog::accept();
}

}  // namespace kelvaro::ui
