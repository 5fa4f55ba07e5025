// The two dialogs of the Merge page's resource actions, as data and state without Qt: the confirmation of a delete
// with resources (the lines it shows and whether "Fshi" may be pressed) and the Sound replace dialog (its choices,
// its plan recomputed on every change, and what "Zëvendëso" returns). The page asks them through ResourceDialogs,
// which the screen answers with real dialogs and tests with a script.
#pragma once

#include "app/formats/sound_address.h"
#include "app/merge/resource_delete.h"
#include "app/merge/sound_replace.h"
#include "app/shell/text_params.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

// One line of the delete dialog's list.
struct PurgeLine {
    std::string text; // translated
    std::string key;  // the control key of the line, empty for most
    bool heading = false;
    bool warning = false;
    int gapBefore = 0;
};

std::vector<PurgeLine> resourceDeleteLines(const merge::ResourceDeletePlan& plan, const shell::Translator& translator);

struct SoundChoice {
    std::string label;
    formats::SoundAddress address;
};

// "121.64.3": the numbers joined by dots.
std::string dottedAddress(const formats::SoundAddress& address);

struct SoundReplaceRequest {
    formats::SoundAddress from;
    formats::SoundAddress to;
    std::vector<merge::SoundPlaceKind> kinds;
};

using SoundReplacePlanner = std::function<merge::SoundReplacePlan(
    const formats::SoundAddress&, const formats::SoundAddress&, const std::set<merge::SoundPlaceKind>&)>;

struct SoundReplaceDialogConfig {
    std::map<formats::SoundAddress, int> useCounts;
    std::vector<SoundChoice> choices;
    std::function<std::string(const formats::SoundAddress&)> soundLabel;
    SoundReplacePlanner planner;
    std::optional<formats::SoundAddress> initialSound;
    std::optional<std::string> readOnlyNote; // present exactly when nothing may be replaced
};

inline constexpr std::size_t kMostChoiceRows = 300;

class SoundReplaceState {
  public:
    enum class NumberField { msb, lsb, pc };

    explicit SoundReplaceState(SoundReplaceDialogConfig config);

    const SoundReplaceDialogConfig& config() const { return m_config; }
    // The used Sounds, most used first (equal counts by address).
    const std::vector<formats::SoundAddress>& usedSounds() const { return m_used; }
    const std::optional<formats::SoundAddress>& from() const { return m_from; }
    const std::optional<formats::SoundAddress>& to() const { return m_to; }
    const std::string& search() const { return m_search; }
    const std::vector<merge::SoundPlaceKind>& kinds() const { return m_kinds; }
    const std::string& number(NumberField field) const { return m_numbers[static_cast<std::size_t>(field)]; }
    const std::optional<merge::SoundReplacePlan>& plan() const { return m_plan; }

    void setFrom(const formats::SoundAddress& address);
    void setSearch(std::string text);
    // The choice rows the search lets through, at most kMostChoiceRows.
    std::vector<const SoundChoice*> visibleChoices() const;
    // Sets `to` and writes its numbers into the fields.
    void pickChoice(const formats::SoundAddress& address);
    // `to` becomes the three fields when all read as integers, else none. The range is the planner's to judge.
    void setNumber(NumberField field, std::string text);
    void setKind(merge::SoundPlaceKind kind, bool on);

    // The line of a used Sound in the drop-down.
    std::string usedSoundText(const formats::SoundAddress& address, const shell::Translator& translator) const;
    // "{n} vende: {a} → {b} ({s} në stile, {k} te Keyboard Sets, {p} te Pads)", or the hint without a plan.
    std::string summary(const shell::Translator& translator) const;
    bool canApply() const;
    SoundReplaceRequest request() const;

  private:
    void replan();

    SoundReplaceDialogConfig m_config;
    std::vector<formats::SoundAddress> m_used;
    std::optional<formats::SoundAddress> m_from;
    std::optional<formats::SoundAddress> m_to;
    std::string m_search;
    std::vector<merge::SoundPlaceKind> m_kinds;
    std::string m_numbers[3];
    std::optional<merge::SoundReplacePlan> m_plan;
};

// How the page asks its two dialogs.
class ResourceDialogs {
  public:
    virtual ~ResourceDialogs() = default;
    // True only when the user pressed "Fshi".
    virtual bool confirmResourceDelete(const merge::ResourceDeletePlan& plan) = 0;
    virtual std::optional<SoundReplaceRequest> chooseSoundReplace(const SoundReplaceDialogConfig& config) = 0;
};

} // namespace brovane::merge_screens
