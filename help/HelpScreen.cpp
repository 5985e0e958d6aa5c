#include "help/HelpScreen.h"

#include "core/SystemConventions.h"
#include "ui/AccessibleWindows.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QShowEvent>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr const char* HelpPageName = "Help.html";
constexpr const char* LogoName = "VorelLogo.png";
constexpr const char* CloseButtonName = "CloseButton.png";
constexpr const char* CloseCaption = "Close";
constexpr int ClientWidth = 624;
constexpr int ClientHeight = 442;
constexpr int HeaderHeight = 42;
constexpr QSize LogoBox(225, 33);
constexpr QSize CloseButtonSize(24, 24);

// The page's viewer, which leaves out what the page says for the other system (its folders,
// keys and troubleshooting).
class HelpPageBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override {
        const QVariant resource = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::HtmlResource || !resource.isValid()) return resource;
        return system_conventions::helpPageFor(QString::fromUtf8(resource.toByteArray()));
    }
};

QFont windowFont(int pixelSize) {
    QFont font;
    // Without "Source Sans Pro" the text falls back to a condensed face rather than the wide
    // default, so that the 32-pixel title still fits beside the logo in the designed width.
    font.setFamilies({"Source Sans Pro", "DejaVu Sans Condensed"});
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}
} // namespace

TformHelp::TformHelp(QWidget* parent, QString programDir)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_programDir(std::move(programDir)) {
    exposePlainWindowsAsWindows();
    setObjectName("formHelp");
    setWindowTitle("Help");
    // The program ends with its main window, whether or not the help is still open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(windowFont(16));
    resize(ClientWidth, ClientHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(HeaderHeight);

    imageLogo = new QLabel(Panel1);
    imageLogo->setObjectName("imageLogo");
    imageLogo->setAccessibleName(QStringLiteral("Vorel logo"));
    imageLogo->setFixedSize(LogoBox);
    imageLogo->setAlignment(Qt::AlignCenter);
    const QPixmap logo(QDir(m_programDir).filePath(LogoName));
    if (!logo.isNull())
        imageLogo->setPixmap(logo.scaled(LogoBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    labelTitle = new QLabel("Vorel Controller Help", Panel1);
    labelTitle->setObjectName("labelTitle");
    labelTitle->setFont(windowFont(32));
    // A narrow window clips the title rather than refusing to shrink.
    labelTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    sbtnClose = new QToolButton(Panel1);
    sbtnClose->setObjectName("sbtnClose");
    sbtnClose->setFixedSize(CloseButtonSize);
    sbtnClose->setIconSize(CloseButtonSize);
    sbtnClose->setAutoRaise(true);
    sbtnClose->setToolTip(CloseCaption);
    sbtnClose->setAccessibleName(CloseCaption); // a picture only: a screen reader says the hint
    const QIcon closeIcon(QDir(m_programDir).filePath(CloseButtonName));
    sbtnClose->setIcon(closeIcon.availableSizes().isEmpty()
                           ? style()->standardIcon(QStyle::SP_TitleBarCloseButton)
                           : closeIcon);
    connect(sbtnClose, &QToolButton::clicked, this, &QWidget::close);

    auto* header = new QHBoxLayout(Panel1);
    header->setContentsMargins(6, 0, 8, 0);
    header->setSpacing(6);
    header->addWidget(imageLogo);
    header->addWidget(labelTitle, 1);
    header->addWidget(sbtnClose);

    WebBrowser1 = new HelpPageBrowser(this);
    WebBrowser1->setObjectName("WebBrowser1");
    WebBrowser1->setAccessibleName(QStringLiteral("Help page"));
    QFont pageFont = font();
    pageFont.setBold(false);
    WebBrowser1->setFont(pageFont);
    // Links are followed by hand: the page's own files open in the viewer, anything else
    // (the web, mail) would only empty it, as the program runs without a network.
    WebBrowser1->setOpenLinks(false);
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this, &TformHelp::followLink);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(WebBrowser1, 1);
}

void TformHelp::showHelp() {
    // Asked for from a modal window (the upgrade window), the help would show beneath its
    // block and take no input: there it is modal itself, until it is closed.
    const QWidget* modal = QApplication::activeModalWidget();
    const Qt::WindowModality modality =
        modal != nullptr && modal != this ? Qt::ApplicationModal : Qt::NonModal;
    if (modality != windowModality()) {
        // A window takes a new modality when it is shown again.
        hide();
        setWindowModality(modality);
    }
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TformHelp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system (restoring a minimised window);
    // only a change from hidden to visible reloads the page.
    if (!event->spontaneous()) FormShow();
}

void TformHelp::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window, as it does a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TformHelp::FormShow() {
    // The viewer skips loading a page it already shows; emptying it first makes it read the
    // file again, so an edited help page shows on the next opening.
    WebBrowser1->clear();
    WebBrowser1->setSource(QUrl::fromLocalFile(QDir(m_programDir).filePath(HelpPageName)));
}

void TformHelp::followLink(const QUrl& link) {
    const QUrl target = WebBrowser1->source().resolved(link);
    if (target.isLocalFile()) WebBrowser1->setSource(target);
}
