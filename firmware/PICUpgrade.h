#pragma once

#include <QDialog>

// The firmware upgrade window, shown modally while the board's bootloader is attached. Its
// title bar offers only the close box.
class TformPICUpgrade : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 500;
    static constexpr int ClientHeight = 221;

    explicit TformPICUpgrade(QWidget* parent = nullptr);
};
