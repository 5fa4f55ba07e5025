#include "app/shell/ui/settings_page.h"

#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace brovane::shell {

namespace {

// The label has no parent yet; the layout it is added to gives it to the page.
QLabel* noteLabel(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet("QLabel { color: palette(mid); }");
    return label;
}

} // namespace

SettingsPage::SettingsPage(PageContext& context, SettingsPageServices services,
                           std::function<void(const std::string&)> chooseLanguage, QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<SettingsPageState>(context, std::move(services), std::move(chooseLanguage)))
{
    setObjectName("settingsPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    m_title = titleLabel({}, 1.6);
    m_title->setObjectName("settingsTitle");
    column->addWidget(m_title);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_modelLabel = new QLabel;
    m_model = new QComboBox;
    m_model->setObjectName("settingsModel");
    // Items start with an empty text and the model's id as data. retranslate names them by index,
    // so they have to stay in the order of state_->models().
    for (const KeyboardModelChoice& choice : state_->models())
        m_model->addItem(QString(), qs(choice.id));
    form->addRow(m_modelLabel, m_model);
    m_memoryLabel = new QLabel;
    m_memory = new QSpinBox;
    m_memory->setObjectName("settingsSampleMb");
    // The step below the least size stands for "not known" and is never stored.
    m_memory->setRange(kMinSampleMb - 1, kMaxSampleMb);
    m_memory->setSuffix(" MB");
    // One change per finished entry, not one per digit typed.
    m_memory->setKeyboardTracking(false);
    form->addRow(m_memoryLabel, m_memory);
    m_memoryNote = noteLabel("settingsSampleMbNote");
    m_memoryNote->setMinimumWidth(460);
    form->addRow(QString(), m_memoryNote);
    column->addLayout(form);

    m_mergeHeading = new QLabel;
    m_mergeHeading->setObjectName("settingsMergeHeading");
    // Starts from the label's own font, so that only the weight changes.
    QFont bold = m_mergeHeading->font();
    bold.setBold(true);
    m_mergeHeading->setFont(bold);
    column->addSpacing(8);
    column->addWidget(m_mergeHeading);
    m_playedOnly = new QCheckBox;
    m_playedOnly->setObjectName("settingsPlayedOnly");
    column->addWidget(m_playedOnly);
    m_usedDrumSamplesOnly = new QCheckBox;
    m_usedDrumSamplesOnly->setObjectName("settingsUsedDrumSamplesOnly");
    column->addWidget(m_usedDrumSamplesOnly);

    auto* other = new QFormLayout;
    other->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_languageLabel = new QLabel;
    language_ = new QComboBox;
    language_->setObjectName("settingsLanguage");
    // These names are shown as uiLanguages gives them, and retranslate leaves them alone, so a
    // language is listed under the same name whichever one is active.
    for (const auto& lang : uiLanguages())
        language_->addItem(qs(lang.name), qs(lang.code));
    other->addRow(m_languageLabel, language_);
    column->addSpacing(8);
    column->addLayout(other);
    m_dataFolder = new QLabel;
    m_dataFolder->setObjectName("settingsDataFolder");
    m_dataFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_dataFolder->setWordWrap(true);
    column->addWidget(m_dataFolder);

    column->addSpacing(8);
    m_diagnostics = new QPushButton;
    m_diagnostics->setObjectName("settingsDiagnostics");
    column->addWidget(m_diagnostics, 0, Qt::AlignLeft);
    m_diagnosticsNote = noteLabel("settingsDiagnosticsNote");
    column->addWidget(m_diagnosticsNote);
    m_status = new QLabel;
    m_status->setObjectName("settingsStatus");
    m_status->setWordWrap(true);
    column->addSpacing(8);
    column->addWidget(m_status);
    // Takes up the spare height, so the rows above stay together at the top.
    column->addStretch(1);

    // Connected only after the items went in: the first item added to an empty combo box becomes
    // the current one, and that would be reported as a choice.
    connect(m_model, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_->chooseModel(m_model->itemData(index).toString().toStdString()); });
    connect(m_memory, &QSpinBox::valueChanged, this, [this](int mb) {
        // render enables the field only while the state allows editing; this check keeps a value
        // change that arrives in some other way from reaching the state.
        if (!state_->sampleMemoryEditable())
            return;
        if (mb >= kMinSampleMb)
            state_->setSampleMemoryMb(mb);
        else
            render(); // "not known" is no size to store: the field shows the stored one again
    });
    connect(m_playedOnly, &QCheckBox::toggled, this, [this](bool on) { state_->setPlayedOnly(on); });
    connect(m_usedDrumSamplesOnly, &QCheckBox::toggled, this, [this](bool on) { state_->setUsedDrumSamplesOnly(on); });
    connect(language_, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_->chooseLanguage(language_->itemData(index).toString().toStdString()); });
    connect(m_diagnostics, &QPushButton::clicked, this, [this] { state_->writeDiagnostics(); });

    // The kind of change is ignored: render sets the controls from the state as a whole, so it
    // doesn't matter which value the notice was about.
    stateChanges_ = state_->subscribe([this](SettingsPageState::Change) { render(); });
    languageChanges_ = context.translator.onLanguageChanged([this] { retranslate(); });
    retranslate();
}

SettingsPage::~SettingsPage()
{
    // Both callbacks capture this and use state_ and the labels, so the subscriptions are dropped
    // first, while all that they touch still exists.
    stateChanges_.reset();
    languageChanges_.reset();
}

void SettingsPage::retranslate()
{
    const PageContext& context = state_->context();
    // Hides QObject::tr within this method: the texts go through the page context's translator,
    // not through Qt's.
    const auto tr = [&context](std::string_view source, const TextParams& params = {}) {
        return qs(context.translate(source, params));
    };
    m_title->setText(tr("Cilësimet"));
    m_modelLabel->setText(tr("Tastiera"));
    // Only the text of an item changes; its id and the current choice stay as they are.
    for (int i = 0; i < m_model->count(); ++i)
        m_model->setItemText(i, tr(state_->models()[static_cast<std::size_t>(i)].name));
    m_memoryLabel->setText(tr("Kujtesa për samples"));
    m_mergeHeading->setText(tr("Kopjimi i stileve: Merge Pa4X, Merge Pa5X dhe dritarja Merge SET"));
    m_playedOnly->setText(tr("Mos kopjo të papërdorurat"));
    m_playedOnly->setToolTip(tr("Sounds USER që stili i përdor vetëm në track-e pa nota ose me Expression 0 nuk "
                                "kopjohen."));
    m_usedDrumSamplesOnly->setText(tr("Vetëm drum samples që përdor stili"));
    m_usedDrumSamplesOnly->setToolTip(tr("Një Drum Kit i kopjuar sjell vetëm samples e tasteve që luajnë stilet."));
    m_languageLabel->setText(tr("Gjuha"));
    m_dataFolder->setText(tr("Dosja e të dhënave: {p}", {{"p", state_->dataFolder()}}));
    m_diagnostics->setText(tr("Shkruaj skedarin e diagnozës…"));
    m_diagnosticsNote->setText(tr("Versioni, sistemi, pajisjet, libraritë, cilësimet dhe rreshtat e fundit të ditarit "
                                  "të punës, pa asnjë SET, stil apo sample; dosja e përdoruesit shkruhet si ~."));
    // The memory note, the spin box's special text and the status line are translated in render,
    // so a change of language needs this call too.
    render();
}

void SettingsPage::render()
{
    const PageContext& context = state_->context();
    {
        // Without the blocker, setting the index would emit currentIndexChanged and send the state
        // its own value back as if the user had chosen it. The controls below are guarded for the
        // same reason, each in a scope of its own so that its signals return right after.
        const QSignalBlocker quiet(m_model);
        // For an id that isn't in the list findData gives -1, and the first item is shown instead;
        // with the signals blocked the state doesn't hear of it.
        m_model->setCurrentIndex(std::max(0, m_model->findData(qs(state_->model()))));
    }
    {
        const QSignalBlocker quiet(m_memory);
        const std::optional<int> mb = state_->sampleMemoryMb();
        m_memory->setEnabled(state_->sampleMemoryEditable());
        m_memory->setValue(mb.value_or(kMinSampleMb - 1));
        // Qt shows this text in place of the number while the value equals the minimum. That is
        // kMinSampleMb - 1, the value set above when the state has no size.
        m_memory->setSpecialValueText(qs(context.translate("e panjohur")));
    }
    m_memoryNote->setText(
        qs(state_->sampleMemoryEditable()
               ? context.translate("Ky model s'ka madhësi të njohur: shkruaj kujtesën e tastierës tënde.")
               : context.translate("Madhësia e modelit; ndryshohet vetëm për një model pa madhësi të "
                                   "njohur.")));
    {
        const QSignalBlocker quiet(m_playedOnly);
        m_playedOnly->setChecked(state_->playedOnly());
    }
    {
        const QSignalBlocker quiet(m_usedDrumSamplesOnly);
        m_usedDrumSamplesOnly->setChecked(state_->usedDrumSamplesOnly());
    }
    {
        const QSignalBlocker quiet(language_);
        language_->setCurrentIndex(std::max(0, language_->findData(qs(state_->language()))));
    }
    // Off while the state is busy, so that a second click can't ask for another file. The button
    // comes back only with a render after that, so the end of the work has to bring a change
    // notice.
    m_diagnostics->setEnabled(!state_->busy());
    const std::optional<Outcome>& status = state_->status();
    // An outcome with an empty text hides the line just as no outcome does; the label then keeps
    // its old text unseen.
    const bool shown = status && !status->text.empty();
    m_status->setVisible(shown);
    if (shown) {
        m_status->setText(qs(context.translate(status->text, status->params)));
        // Set anew with each shown outcome, since the same label serves for success and for
        // errors.
        m_status->setStyleSheet(status->ok() ? textStyle(ColourRole::success) : textStyle(ColourRole::error));
    }
}

void registerSettingsPage(HomeScreen& home, SettingsPageServices services)
{
    home.registerPage(std::string(kSettingsPageKey), "Cilësimet",
                      [&home, services](PageContext& context, QWidget* parent) -> QWidget* {
                          // The factory holds its own copy of services and passes a further copy
                          // to a page it makes. home is captured by reference in both lambdas, so
                          // it has to outlive the factory and the language callback given to the
                          // page.
                          return new SettingsPage(
                              context, services,
                              [&home](const std::string& code) { home.state().chooseLanguage(code); }, parent);
                      });
}

} // namespace brovane::shell
