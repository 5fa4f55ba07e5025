/*
 * Covers the home screen while the synth library loads and reports afterwards what failed. The
 * loading flag drives follow(), which shows or hides the cover; each load step and a change of
 * language drive render(), which redraws the texts and the bar from the shared progress. When the
 * flag falls, follow() gathers the load errors into one message and posts it to the UI thread.
 */
#include "app/synth_model/ui/library_load_splash.h"

#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/synth_library.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace brovane::synth_model {

namespace {

using shell::qs;

} // namespace

LibraryLoadSplash::LibraryLoadSplash(shell::PageContext& context, QWidget* home) : QWidget(home), context_(context)
{
    setObjectName("synthSplash");
    // Opaque: the pages underneath take no clicks while the synth cannot play yet.
    setAutoFillBackground(true);
    // Without this, mouse events the splash does not handle would climb to the home widget, its
    // parent.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* card = new QFrame(this);
    card->setObjectName("synthSplashCard");
    card->setFrameShape(QFrame::StyledPanel);
    card->setFixedWidth(460);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);
    auto* title = shell::titleLabel("Vex Synth", 1.8, card);
    title->setObjectName("synthSplashTitle");
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_text = new QLabel(card);
    m_text->setObjectName("synthSplashText");
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_progress = new QProgressBar(card);
    m_progress->setObjectName("synthSplashProgress");
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    file_ = new QLabel(card);
    file_->setObjectName("synthSplashFile");
    file_->setAlignment(Qt::AlignCenter);
    file_->setWordWrap(true);
    layout->addWidget(file_);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();

    // The splash copies the home's rectangle now and again on each resize event that eventFilter()
    // sees, so that it keeps covering the whole screen.
    home->installEventFilter(this);
    setGeometry(home->rect());
    m_loadingListener = synthLibraryLoading().addListener([this](bool loading) { follow(loading); });
    m_steps = libraryLoadSteps().subscribe([this] { render(); });
    language_ = context_.translator.onLanguageChanged([this] { render(); });
    render();
    setVisible(synthLibraryLoading().value());
    if (isVisible())
        raise();
}

LibraryLoadSplash::~LibraryLoadSplash()
{
    // The listener holds `this`; left in place, the next change of the flag would call a destroyed
    // object.
    synthLibraryLoading().removeListener(m_loadingListener);
}

bool LibraryLoadSplash::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void LibraryLoadSplash::follow(bool loading)
{
    render();
    setVisible(loading);
    if (loading) {
        raise();
        return;
    }
    // The errors in the language of the moment, which may have changed since they were recorded.
    std::string failed;
    for (const auto& [path, error] : libraryLoadErrors())
        failed += (failed.empty() ? "" : "\n") + path + ": " + context_.translate(error.text, error.params);
    if (failed.empty())
        return;
    // Told after the load's end has reached every listener, not from inside it.
    std::weak_ptr<bool> alive = alive_;
    // The splash may be gone by the time this runs. `alive` expires with alive_, so it is tested
    // before `this` is touched; `failed` travels by value.
    context_.uiThread.post([this, alive, failed] {
        if (alive.expired())
            return;
        context_.interaction.tell({"synthLibraryErrors",
                                   shell::MessageKind::warning,
                                   libraryLoadFailedTitle,
                                   libraryLoadFailedText,
                                   {{"e", failed}}});
    });
}

void LibraryLoadSplash::render()
{
    const LibraryLoadProgress& at = libraryLoadProgress();
    m_text->setText(qs(context_.translate(librarySplashText)));
    // `done` counts finished files, so the one in work is done + 1: with 2 of 5 done the text is
    // given 3 and 5. With no file named, the linking text appears only once a count above 0 is
    // complete; otherwise the line is blank.
    if (!at.file.empty())
        file_->setText(qs(
            context_.translate(librarySplashFileText,
                               {{"f", at.file}, {"i", std::to_string(at.done + 1)}, {"n", std::to_string(at.count)}})));
    else
        file_->setText(at.count > 0 && at.done == at.count ? qs(context_.translate(librarySplashLinkText)) : QString());
    // One file gives no measure: the bar only says that the load goes on.
    if (at.count > 1) {
        m_progress->setRange(0, static_cast<int>(at.count));
        m_progress->setValue(static_cast<int>(at.done));
    }
    else {
        // A range of 0 to 0 makes QProgressBar show a busy animation instead of a share.
        m_progress->setRange(0, 0);
    }
}

void installLibraryLoadSplash(shell::HomeScreen& home)
{
    // The home screen is the parent, so Qt deletes the splash along with it; without the synth
    // mode none is created.
    if (home.state().context().modes.synth)
        home.addOverlay(new LibraryLoadSplash(home.state().context(), &home));
}

} // namespace brovane::synth_model
