#include "app/merge_screens/unsaved_right_set.h"

#include "app/shell/unsaved_work.h"

#include <string>

namespace brovane::merge_screens {

shell::Question unsavedRightSetQuestion()
{
    return shell::unsavedWorkQuestion("unsavedRightSet",
                                      "Seti në të djathtë ka ndryshime të paruajtura. Nëse vazhdon, ato humbasin.", {},
                                      {{std::string(kKeepChoice), "Anulo"}, {std::string(kDiscardChoice), "Hidhi"}, {}})
        .question;
}

} // namespace brovane::merge_screens
