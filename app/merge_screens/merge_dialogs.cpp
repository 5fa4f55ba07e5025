#include "app/merge_screens/merge_dialogs.h"

namespace brovane::merge_screens {

void wipeSecret(std::string& secret)
{
    // Written through a volatile pointer so that the stores are not dropped as dead before the free.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = '\0';
    secret.clear();
    secret.shrink_to_fit();
}

} // namespace brovane::merge_screens
