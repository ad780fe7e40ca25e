// SPDX-License-Identifier: GPL-3.0-or-later
// "Receiving channels": how many slots the receiver reads after each start code.
#pragma once

#include <QDialog>
#include <cstdint>

class QLineEdit;

namespace kelvaro::ui {

class ChannelCountDialog : public QDialog {
  Q_OBJECT
 public:
  // `value` is the integer edited; it changes only on OK.
  ChannelCountDialog(std::int32_t* value, QWidget* parent);
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::int32_t* value_;
  QLineEdit* edit_;
};

}  // namespace kelvaro::ui
