#pragma once

#include <QWidget>

// The script editor window. Created hidden at start-up and kept for the whole run; the main
// window's "Script" menu shows it, and closing it only hides it.
class TformScript : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 428;
    static constexpr int ClientHeight = 500;

    explicit TformScript(QWidget* parent = nullptr);
};
