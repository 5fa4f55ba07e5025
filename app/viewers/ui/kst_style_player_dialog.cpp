#include "app/viewers/ui/kst_style_player_dialog.h"
#include "app/shell/translator.h"

#include <QVBoxLayout>

namespace brovane::viewers {

KstStylePlayerDialog::KstStylePlayerDialog(players::QuickPlayStyle model, shell::UiThread& ui,
                                           const shell::Translator& translate,
                                           players::QuickPlayPanelState::LeaseOpener openLease, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("padAudition");
    setWindowTitle(QString::fromStdString(model.title));
    auto* column = new QVBoxLayout(this);
    m_panel = new players::QuickPlayPanel(
        std::move(model), ui, translate, [this] { reject(); }, std::move(openLease));
    m_panel->setFixedWidth(640);
    column->addWidget(m_panel);
}

} // namespace brovane::viewers
