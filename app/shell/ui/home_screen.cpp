#include "app/shell/ui/home_screen.h"

#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/translate.h"
#include "app/shell/work_log.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::shell {

namespace {

QString tr8(std::string_view source, const TextParams& params = {})
{
    return QString::fromStdString(translate(source, params));
}

QWidget* placeholderPage(const PageSpec& spec, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(page);
    title->setObjectName("pageTitle");
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    title->setProperty("sourceText", QString::fromStdString(spec.title));
    layout->addWidget(title);
    layout->addStretch(1);
    return page;
}

class ExitGuardFilter : public QObject {
public:
    ExitGuardFilter(QObject* parent, HomeScreenState* home) : QObject(parent), home_(home) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && home_ != nullptr && !home_->confirmExit()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    HomeScreenState* home_;
};

}  // namespace

const std::vector<PageSpec>& HomeScreenState::pages()
{
    static const std::vector<PageSpec> list = {
        {"mergePa4x", "Merge Pa4X"},  {"styleEditor", "Style Editor"}, {"mergePa5x", "Merge Pa5X"},
        {"converter", "Konvertuesi"}, {"riduZadav", "Ridu Zadav"},     {"sounds", "Tingujt"},
        {"kstBrowser", "Pa5X"},       {"library", "Biblioteka"},       {"healthCheck", "Kontrolli"},
        {"compare", "Krahaso"},       {"styles", "Stilet"},            {"vexStudio", "Vex Studio"},
        {"synth", "Vex Synth"},       {"mergeSynth", "Merge Synth"},   {"stems", "Stems"},
    };
    return list;
}

int HomeScreenState::pageIndex(std::string_view key)
{
    const auto& list = pages();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].key == key)
            return static_cast<int>(i);
    return -1;
}

HomeScreenState::HomeScreenState(QWidget* parent) : QWidget(parent)
{
    setObjectName("homeScreen");
    const auto& list = pages();
    factories_.resize(list.size());
    holders_.resize(list.size(), nullptr);
    built_.resize(list.size(), false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The bar scrolls sideways rather than forcing the window wider than the screen.
    pageBar_ = new QScrollArea(this);
    pageBar_->setObjectName("pageBar");
    auto* barArea = static_cast<QScrollArea*>(pageBar_);
    barArea->setWidgetResizable(true);
    barArea->setFrameShape(QFrame::NoFrame);
    barArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    barArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    barArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* barContent = new QWidget(barArea);
    auto* bar = new QHBoxLayout(barContent);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(0);
    pageButtons_ = new QButtonGroup(this);
    pageButtons_->setExclusive(true);
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        auto* button = new QToolButton(barContent);
        button->setObjectName(QString::fromStdString("page:" + list[i].key));
        button->setCheckable(true);
        button->setAutoRaise(true);
        pageButtons_->addButton(button, i);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    languageLabel_ = new QLabel(barContent);
    bar->addWidget(languageLabel_);
    language_ = new QComboBox(barContent);
    language_->setObjectName("language");
    for (const auto& lang : uiLanguages())
        language_->addItem(QString::fromStdString(lang.name), QString::fromStdString(lang.code));
    bar->addWidget(language_);
    barArea->setWidget(barContent);
    barArea->setFixedHeight(barContent->sizeHint().height() + barArea->horizontalScrollBar()->sizeHint().height());
    root->addWidget(pageBar_);

    dataFolderWarning_ = new QLabel(this);
    dataFolderWarning_->setObjectName("dataFolderWarning");
    dataFolderWarning_->setWordWrap(true);
    dataFolderWarning_->setStyleSheet("QLabel { background: #7a2a1a; color: white; padding: 6px; }");
    dataFolderWarning_->hide();
    root->addWidget(dataFolderWarning_);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName("pages");
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* holder = new QWidget(stack_);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        holders_[i] = holder;
        stack_->addWidget(holder);
    }
    root->addWidget(stack_, 1);

    const std::string stored = AppSettings::shared().language();
    setCurrentLanguage(stored);
    language_->setCurrentIndex(std::max(0, language_->findData(QString::fromStdString(currentLanguage()))));
    connect(language_, &QComboBox::currentIndexChanged, this, &HomeScreenState::chooseLanguage);
    connect(pageButtons_, &QButtonGroup::idClicked, this, &HomeScreenState::showPage);

    // In bridge or synth mode the synth page comes first; in synth mode the window is the synth alone.
    const int first = bridgeMode() ? kSynthPage : 0;
    pageBar_->setVisible(!synthMode());
    retranslate();
    buildPage(first);
    stack_->setCurrentIndex(first);
    pageButtons_->button(first)->setChecked(true);
}

void HomeScreenState::setPageFactory(int index, PageFactory factory)
{
    if (index < 0 || index >= static_cast<int>(factories_.size()))
        return;
    factories_[index] = std::move(factory);
    // A page already on show as a placeholder is rebuilt with its real content.
    if (built_[index]) {
        QLayoutItem* item;
        while ((item = holders_[index]->layout()->takeAt(0)) != nullptr) {
            delete item->widget();
            delete item;
        }
        built_[index] = false;
        if (stack_->currentIndex() == index)
            buildPage(index);
    }
}

void HomeScreenState::setWorkspaceHooks(WorkspaceHooks hooks) { hooks_ = std::move(hooks); }

int HomeScreenState::currentPage() const { return stack_->currentIndex(); }

QWidget* HomeScreenState::pageWidget(int index) const
{
    if (index < 0 || index >= static_cast<int>(holders_.size()) || !built_[index])
        return nullptr;
    QLayoutItem* item = holders_[index]->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

void HomeScreenState::buildPage(int index)
{
    if (built_[index])
        return;
    QWidget* page = factories_[index] ? factories_[index](holders_[index]) : nullptr;
    if (page == nullptr)
        page = placeholderPage(pages()[index], holders_[index]);
    holders_[index]->layout()->addWidget(page);
    built_[index] = true;
    retranslate();
}

void HomeScreenState::showPage(int index)
{
    if (index < 0 || index >= static_cast<int>(holders_.size()))
        return;
    if (index == stack_->currentIndex()) {
        pageButtons_->button(index)->setChecked(true);
        return;
    }
    if (hooks_.beforeLeaving)
        hooks_.beforeLeaving();
    buildPage(index);
    stack_->setCurrentIndex(index);
    pageButtons_->button(index)->setChecked(true);
    emit pageChanged(index);
}

bool HomeScreenState::confirmExit()
{
    if (hooks_.beforeLeaving)
        hooks_.beforeLeaving();
    if (hooks_.hasUnsavedChanges && hooks_.hasUnsavedChanges()) {
        QMessageBox box(QMessageBox::Warning, tr8("Ke punë të paruajtur"),
                        tr8("Nëse del tani, ndryshimet që s'i ke ruajtur me Save humbasin."), QMessageBox::NoButton,
                        window());
        box.setObjectName("exitGuard");
        QPushButton* stay = box.addButton(tr8("Mbetu"), QMessageBox::RejectRole);
        stay->setObjectName("exitStay");
        QPushButton* leave = box.addButton(tr8("Dil pa ruajtur"), QMessageBox::DestructiveRole);
        leave->setObjectName("exitLeave");
        box.setDefaultButton(stay);
        box.setEscapeButton(stay);
        box.exec();
        if (box.clickedButton() != leave)
            return false;
        if (hooks_.markSessionClean)
            hooks_.markSessionClean();
    }
    return true;
}

void HomeScreenState::setDataFolderProblem(const QString& folder)
{
    dataFolderProblem_ = folder;
    retranslate();
}

void HomeScreenState::chooseLanguage(int comboIndex)
{
    const std::string code = language_->itemData(comboIndex).toString().toStdString();
    setCurrentLanguage(code);
    AppSettings& settings = AppSettings::shared();
    settings.set("language", code);
    settings.save();
    appendLog("Gjuha: " + code);
    retranslate();
}

void HomeScreenState::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void HomeScreenState::retranslate()
{
    const auto& list = pages();
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        pageButtons_->button(i)->setText(tr8(list[i].title));
    languageLabel_->setText(tr8("Gjuha"));
    for (QLabel* title : stack_->findChildren<QLabel*>("pageTitle")) {
        const std::string source = title->property("sourceText").toString().toStdString();
        title->setText(tr8(source));
    }
    dataFolderWarning_->setVisible(!dataFolderProblem_.isEmpty());
    if (!dataFolderProblem_.isEmpty())
        dataFolderWarning_->setText(
            tr8("Nuk mund të shkruaj në dosjen e të dhënave: {p}", {{"p", dataFolderProblem_.toStdString()}}));
}

void installExitGuard(QWidget* window, HomeScreenState* home)
{
    window->installEventFilter(new ExitGuardFilter(window, home));
}

}  // namespace brovane::shell
