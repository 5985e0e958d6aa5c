#pragma once

#include "core/ProgramFolders.h"

#include <QCoreApplication>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QTextBrowser;
class QToolButton;
class QUrl;

// The help window: a header with logo, title and close button over a viewer of the help page
// "Help.html" that lies beside the program. Created once and hidden; closing only hides it.
class TformHelp : public QWidget {
    Q_OBJECT
public:
    explicit TformHelp(QWidget* parent = nullptr, QString programDir = program_folders::dataFolder(
                                                      QCoreApplication::applicationDirPath()));

public slots:
    // F1 and the "Help" menu: shows the window (loading the page afresh if it was hidden) or,
    // when it is already open, only brings it to the front.
    void showHelp();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void followLink(const QUrl& link);

    QString m_programDir;
    QFrame* Panel1;
    QLabel* imageLogo;
    QLabel* labelTitle;
    QToolButton* sbtnClose;
    QTextBrowser* WebBrowser1;
};
