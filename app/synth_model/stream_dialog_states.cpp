/*
 * Lists the roots of the drives that the platform reports as removable, in its order; the result
 * is empty when there are none.
 */
#include "app/synth_model/stream_dialog_states.h"

#include "platform/drives.h"

namespace brovane::synth_model {

std::vector<std::string> removableDriveRoots()
{
    std::vector<std::string> roots;
    for (const platform::DriveEntry& drive : platform::listDriveRoots()) {
        if (drive.type == platform::removableDrive) {
            roots.push_back(drive.root);
        }
    }
    return roots;
}

} // namespace brovane::synth_model
