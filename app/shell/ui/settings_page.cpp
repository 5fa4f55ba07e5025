#include "app/shell/ui/settings_page.h"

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
    title_ = titleLabel({}, 1.6);
    title_->setObjectName("settingsTitle");
    column->addWidget(title_);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    modelLabel_ = new QLabel;
    model_ = new QComboBox;
    model_->setObjectName("settingsModel");
    for (const KeyboardModelChoice& choice : state_->models())
        model_->addItem(QString(), qs(choice.id));
    form->addRow(modelLabel_, model_);
    memoryLabel_ = new QLabel;
    memory_ = new QSpinBox;
    memory_->setObjectName("settingsSampleMb");
    // The step below the least size stands for "not known" and is never stored.
    memory_->setRange(kMinSampleMb - 1, kMaxSampleMb);
    memory_->setSuffix(" MB");
    // One change per finished entry, not one per digit typed.
    memory_->setKeyboardTracking(false);
    form->addRow(memoryLabel_, memory_);
    memoryNote_ = noteLabel("settingsSampleMbNote");
    memoryNote_->setMinimumWidth(460);
    form->addRow(QString(), memoryNote_);
    column->addLayout(form);

    mergeHeading_ = new QLabel;
    mergeHeading_->setObjectName("settingsMergeHeading");
    QFont bold = mergeHeading_->font();
    bold.setBold(true);
    mergeHeading_->setFont(bold);
    column->addSpacing(8);
    column->addWidget(mergeHeading_);
    playedOnly_ = new QCheckBox;
    playedOnly_->setObjectName("settingsPlayedOnly");
    column->addWidget(playedOnly_);
    usedDrumSamplesOnly_ = new QCheckBox;
    usedDrumSamplesOnly_->setObjectName("settingsUsedDrumSamplesOnly");
    column->addWidget(usedDrumSamplesOnly_);

    auto* other = new QFormLayout;
    other->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    languageLabel_ = new QLabel;
    language_ = new QComboBox;
    language_->setObjectName("settingsLanguage");
    for (const auto& lang : uiLanguages())
        language_->addItem(qs(lang.name), qs(lang.code));
    other->addRow(languageLabel_, language_);
    column->addSpacing(8);
    column->addLayout(other);
    dataFolder_ = new QLabel;
    dataFolder_->setObjectName("settingsDataFolder");
    dataFolder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dataFolder_->setWordWrap(true);
    column->addWidget(dataFolder_);

    column->addSpacing(8);
    diagnostics_ = new QPushButton;
    diagnostics_->setObjectName("settingsDiagnostics");
    column->addWidget(diagnostics_, 0, Qt::AlignLeft);
    diagnosticsNote_ = noteLabel("settingsDiagnosticsNote");
    column->addWidget(diagnosticsNote_);
    status_ = new QLabel;
    status_->setObjectName("settingsStatus");
    status_->setWordWrap(true);
    column->addSpacing(8);
    column->addWidget(status_);
    column->addStretch(1);

    connect(model_, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_->chooseModel(model_->itemData(index).toString().toStdString()); });
    connect(memory_, &QSpinBox::valueChanged, this, [this](int mb) {
        if (!state_->sampleMemoryEditable())
            return;
        if (mb >= kMinSampleMb)
            state_->setSampleMemoryMb(mb);
        else
            render(); // "not known" is no size to store: the field shows the stored one again
    });
    connect(playedOnly_, &QCheckBox::toggled, this, [this](bool on) { state_->setPlayedOnly(on); });
    connect(usedDrumSamplesOnly_, &QCheckBox::toggled, this, [this](bool on) { state_->setUsedDrumSamplesOnly(on); });
    connect(language_, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_->chooseLanguage(language_->itemData(index).toString().toStdString()); });
    connect(diagnostics_, &QPushButton::clicked, this, [this] { state_->writeDiagnostics(); });

    stateChanges_ = state_->subscribe([this](SettingsPageState::Change) { render(); });
    languageChanges_ = context.translator.onLanguageChanged([this] { retranslate(); });
    retranslate();
}

SettingsPage::~SettingsPage()
{
    stateChanges_.reset();
    languageChanges_.reset();
}

void SettingsPage::retranslate()
{
    const PageContext& context = state_->context();
    const auto tr = [&context](std::string_view source, const TextParams& params = {}) {
        return qs(context.translate(source, params));
    };
    title_->setText(tr("Cilësimet"));
    modelLabel_->setText(tr("Tastiera"));
    for (int i = 0; i < model_->count(); ++i)
        model_->setItemText(i, tr(state_->models()[static_cast<std::size_t>(i)].name));
    memoryLabel_->setText(tr("Kujtesa për samples"));
    mergeHeading_->setText(tr("Merge Pa5X: kopjimi i stileve"));
    playedOnly_->setText(tr("Mos kopjo të papërdorurat"));
    playedOnly_->setToolTip(tr("Sounds USER që stili i përdor vetëm në track-e pa nota ose me Expression 0 nuk "
                               "kopjohen."));
    usedDrumSamplesOnly_->setText(tr("Vetëm drum samples që përdor stili"));
    usedDrumSamplesOnly_->setToolTip(tr("Një Drum Kit i kopjuar sjell vetëm samples e tasteve që luajnë stilet."));
    languageLabel_->setText(tr("Gjuha"));
    dataFolder_->setText(tr("Dosja e të dhënave: {p}", {{"p", state_->dataFolder()}}));
    diagnostics_->setText(tr("Shkruaj skedarin e diagnozës…"));
    diagnosticsNote_->setText(tr("Versioni, sistemi, pajisjet, libraritë, cilësimet dhe rreshtat e fundit të ditarit "
                                 "të punës, pa asnjë SET, stil apo sample; dosja e përdoruesit shkruhet si ~."));
    render();
}

void SettingsPage::render()
{
    const PageContext& context = state_->context();
    {
        const QSignalBlocker quiet(model_);
        model_->setCurrentIndex(std::max(0, model_->findData(qs(state_->model()))));
    }
    {
        const QSignalBlocker quiet(memory_);
        const std::optional<int> mb = state_->sampleMemoryMb();
        memory_->setEnabled(state_->sampleMemoryEditable());
        memory_->setValue(mb.value_or(kMinSampleMb - 1));
        memory_->setSpecialValueText(qs(context.translate("e panjohur")));
    }
    memoryNote_->setText(
        qs(state_->sampleMemoryEditable()
               ? context.translate("Ky model s'ka madhësi të njohur: shkruaj kujtesën e tastierës tënde.")
               : context.translate("Madhësia e modelit; ndryshohet vetëm për një model pa madhësi të "
                                   "njohur.")));
    {
        const QSignalBlocker quiet(playedOnly_);
        playedOnly_->setChecked(state_->playedOnly());
    }
    {
        const QSignalBlocker quiet(usedDrumSamplesOnly_);
        usedDrumSamplesOnly_->setChecked(state_->usedDrumSamplesOnly());
    }
    {
        const QSignalBlocker quiet(language_);
        language_->setCurrentIndex(std::max(0, language_->findData(qs(state_->language()))));
    }
    diagnostics_->setEnabled(!state_->busy());
    const std::optional<Outcome>& status = state_->status();
    const bool shown = status && !status->text.empty();
    status_->setVisible(shown);
    if (shown) {
        status_->setText(qs(context.translate(status->text, status->params)));
        status_->setStyleSheet(status->ok() ? textStyle(ColourRole::success) : textStyle(ColourRole::error));
    }
}

void registerSettingsPage(HomeScreen& home, SettingsPageServices services)
{
    home.registerPage(std::string(kSettingsPageKey), "Cilësimet",
                      [&home, services](PageContext& context, QWidget* parent) -> QWidget* {
                          return new SettingsPage(
                              context, services,
                              [&home](const std::string& code) { home.state().chooseLanguage(code); }, parent);
                      });
}

} // namespace brovane::shell
