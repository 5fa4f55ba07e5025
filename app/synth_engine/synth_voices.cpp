// Note-ons and note-offs: zone resolution, voice starts and stealing, poly and mono play, legato, glide and
// take-overs, attack and release layers.
#include "app/synth_engine/synth_engine.h"

#include "app/synth_engine/real_time_notes.h"
#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace brovane::synth_engine {
namespace {

// How fast a note of an exclusive class silences the others of its class.
constexpr double exclusiveCutSeconds = 0.005;
// How fast a voice stolen at the limit fades: slow enough that its first step stays below a tone's own.
constexpr double stealFadeSeconds = 0.03;

// Gives the blend weight between a part's first and second glide settings. With velocityMorph it
// rises evenly, velocity 1 giving 0, 64 giving 0.5 and 127 giving 1; otherwise it is 1 inside the
// split range, both ends included, and 0 outside it. A velSplitHigh below 1 turns the range off.
double velocitySplitPosition(const SynthChannelState& p, int velocity)
{
    if (p.velocityMorph)
        return std::clamp((velocity - 1) / 126.0, 0.0, 1.0);
    return p.velSplitHigh >= 1 && p.velSplitLow <= velocity && velocity <= p.velSplitHigh ? 1.0 : 0.0;
}

double glideDepthFor(const SynthChannelState& p, int velocity)
{
    return p.glideDepth + (p.glideDepth2 - p.glideDepth) * velocitySplitPosition(p, velocity);
}

double glideSmoothness(const SynthChannelState& p, int velocity)
{
    return std::clamp((glideDepthFor(p, velocity) - 0.5) / 0.4, 0.0, 1.0);
}

bool glideActive(const SynthChannelState& p, int velocity)
{
    if (!p.portamento)
        return false;
    // A first glide above 0 settles it for every velocity. Below, a glide of 0 still counts as
    // active where the velocity's share of glide2 lifts the blend above 0.
    if (p.glide > 0)
        return true;
    return p.glide + (p.glide2 - p.glide) * velocitySplitPosition(p, velocity) > 0;
}

// Decides whether sounding voices may be moved to a new note instead of new ones being started.
// The part's own depth of 0.9 or more is enough by itself once portamento is on and glide is at
// least 1, even where this velocity blends to a shallower depth.
bool fullDepthGlide(const SynthChannelState& p, int velocity)
{
    if (glideSmoothness(p, velocity) >= 1)
        return true;
    if (!p.portamento || p.glide < 1)
        return false;
    return p.glideDepth >= 0.9;
}

// A cover of 0 or less sets no limit. The 0.01 of slack lets an interval of exactly the cover pass
// in spite of rounding: a cover of 12 accepts 60 to 72 but not 60 to 73.
bool withinCover(const SynthChannelState& p, double a, double b)
{
    return p.cover <= 0 || std::abs(a - b) <= p.cover + 0.01;
}

// Picks the held key a mono part should sound, or -1 when none is held. The last line serves the
// remaining priority, the latest key, and relies on noteOn putting a pressed key at the back of
// the list.
int priorityNote(const SynthChannelState& p, const NoteGroup& g)
{
    if (g.heldNotes.empty())
        return -1;
    if (p.priority == NotePriority::Low)
        return *std::min_element(g.heldNotes.begin(), g.heldNotes.end());
    if (p.priority == NotePriority::High)
        return *std::max_element(g.heldNotes.begin(), g.heldNotes.end());
    return g.heldNotes.back();
}

bool isLayerRole(ZoneRole r)
{
    return r == ZoneRole::Attack || r == ZoneRole::Release;
}

// Tells whether a voice may be taken over by another note: it must still be held by its key, not
// by the pedal, and be neither on its way out nor an attack or release layer.
bool takeable(const SynthVoice& v)
{
    return !v.releasing && !v.sustained && v.crossfade != 1 && !(v.gateTime > 0) && !isLayerRole(v.role);
}

// Guards the arrays that are indexed by note; a note outside 0..127 must pass this check before it
// becomes an index.
bool isKey(int note)
{
    return note >= 0 && note < 128;
}

bool arpeggiates(const ZonePtr& z)
{
    return z && z->arpMode.value() != ArpMode::Off;
}

} // namespace

ZoneList SynthEngine::zonesForPart(int channel, int note, int velocity, bool isDrum, bool countFallback)
{
    ZoneList zones;
    zonesOfPart(channel, note, velocity, isDrum, countFallback, zones);
    for (auto& zone : zones)
        zone = zoneForNote(zone, note, velocity);
    return zones;
}

// The note path's lookup: it fills a list the caller keeps and, unlike zonesForPart, leaves out
// the zoneForNote step. Most callers here pass m_answered, so a second call overwrites the first
// one's answer.
void SynthEngine::zonesOfPart(int channel, int note, int velocity, bool isDrum, bool countFallback, ZoneList& out)
{
    const SynthChannelState& p = part(channel);
    resolveZonesInto(p.bankMsb, p.bankLsb, p.program, note, velocity, isDrum, countFallback, out);
}

ZoneList SynthEngine::resolveZones(int msb, int lsb, int program, int note, int velocity, bool isDrum,
                                   bool countFallback)
{
    // Asked from outside the note path (the outside engine maps every key and velocity of a program): the whole
    // answer, as it was before any record was made.
    ZoneList zones;
    const RealTimeNoteScope whole(false);
    lookUpZones(msb, lsb, program, note, velocity, isDrum, countFallback, zones);
    for (auto& zone : zones)
        zone = zoneForNote(zone, note, velocity);
    return zones;
}

void SynthEngine::resolveZonesInto(int msb, int lsb, int program, int note, int velocity, bool isDrum,
                                   bool countFallback, ZoneList& out)
{
    const RealTimeNoteScope realTime(m_retireRing != nullptr);
    lookUpZones(msb, lsb, program, note, velocity, isDrum, countFallback, out);
}

// Asks the sources in order and stops at the first that adds a zone, so the order of m_sources is
// their priority. When the bank and program map to a GM sound, the set sources are asked first and
// the others only afterwards, with the GM program in place of the requested one.
void SynthEngine::lookUpZones(int msb, int lsb, int program, int note, int velocity, bool isDrum, bool countFallback,
                              ZoneList& out)
{
    out.clear();
    const auto gm = gmProgramForSetSound(msb, lsb, program);
    for (const auto& source : m_sources) {
        if (!source || (gm && !source->isSetSource()))
            continue;
        source->appendZones(msb, lsb, program, note, velocity, isDrum, out);
        if (!out.empty())
            return;
    }
    if (!gm)
        return;
    // A drum key that a set source declares silent stays silent: returning here keeps the other
    // sources from filling it in and keeps it out of fallbackNotes.
    for (const auto& source : m_sources)
        if (source && source->isSetSource() && source->isSilentDrumKey(msb, lsb, program, note, velocity))
            return;
    // Counted before the other sources are asked, so it rises even if they have nothing either.
    // noteOn's first lookup and the release lookup pass false, which keeps one started note from
    // counting more than once.
    if (countFallback)
        ++fallbackNotes;
    for (const auto& source : m_sources) {
        if (!source || source->isSetSource())
            continue;
        source->appendZones(gm->second ? 120 : 0, 0, gm->first, note, velocity, gm->second, out);
        if (!out.empty())
            return;
    }
}

// Makes room first, then appends the voice, so the list stays ordered from oldest to newest. The
// returned reference, like any pointer into voices, holds only until the next start, which may
// erase an entry or move the list.
SynthVoice& SynthEngine::startVoice(const ZonePtr& zone, int channel, int note, int velocity, int layerKind,
                                    bool isDrum)
{
    stealForNewVoice();
    SynthVoice v;
    v.zone = zone;
    v.part = channel;
    v.note = note;
    v.step = zonePlaybackRate(*zone, note, isDrum, part(channel).scaleOn);
    const double s = zone->velocitySense;
    v.noteValues = noteZoneValues(*zone, note, velocity);
    // The sense blends between a fixed gain and a square law: at velocity 64 a sense of 0 gives 1
    // and a sense of 1 gives about 0.25, before the zone's own gain for the note.
    v.velocityGain = (1 - s + std::pow(velocity / 127.0, 2) * s) * v.noteValues.gain;
    v.position = zone->start;
    v.delayLeft = zone->delay;
    v.layerKind = layerKind;
    v.velocity = velocity;
    v.role = zone->role.value();
    voices.push_back(std::move(v));
    return voices.back();
}

// Keeps two bounds. At voiceLimit one live voice is set fading but stays in the list, so the list
// may grow past the limit; at voiceCapacity one entry is erased outright, which makes pointers
// into voices held across this call unusable.
void SynthEngine::stealForNewVoice()
{
    // Voices already fading out of a cut or a quick release count no longer: they leave within milliseconds.
    const auto fading = [](const SynthVoice& v) { return v.releasing && v.releaseOverride > 0; };
    int live = 0;
    SynthVoice* released = nullptr;
    SynthVoice* held = nullptr;
    for (auto& v : voices) {
        if (fading(v))
            continue;
        ++live;
        // The quietest released voice, else the oldest held one.
        if (v.releasing && (released == nullptr || v.envLevel < released->envLevel))
            released = &v;
        // New voices go to the back of the list, so the first held one met is the oldest.
        if (!v.releasing && held == nullptr)
            held = &v;
    }
    if (live >= voiceLimit && (released != nullptr || held != nullptr)) {
        cutVoice(released != nullptr ? *released : *held, stealFadeSeconds);
        ++stolenVoices;
    }
    // Room for the fades is bounded too: past it the quietest fading voice goes at once.
    if (voices.size() >= voiceCapacity) {
        // The search starts from the first voice whatever its state, and a fading voice displaces
        // one that is not. If nothing is fading, the oldest voice is the one to go.
        auto quietest = voices.begin();
        for (auto it = voices.begin(); it != voices.end(); ++it)
            if (fading(*it) && (!fading(*quietest) || it->envLevel < quietest->envLevel))
                quietest = it;
        retireZone(quietest->zone);
        voices.erase(quietest);
    }
}

// Chooses between moving sounding voices and starting new ones. A poly part first tries to revive
// the last note, then to take over a held one, and otherwise starts the note; a mono part updates
// its held keys and acts only when the key to sound changes.
void SynthEngine::noteOn(int channel, int note, int velocity, int layerKind)
{
    SynthChannelState& p = part(channel);
    const ControllerResponse& cr = controllerResponse;
    if (cr.breathAmount(BreathTarget::Velocity) > 0 && cr.source.value() != BreathSource::Off && controllerSeen) {
        const double a = cr.breathAmount(BreathTarget::Velocity);
        // Blends the played velocity with the controller's: velocity 100, an amount of 0.5 and a
        // curve value of 0.5 give 100 * 0.5 + 63.5 * 0.5 = 81.75, so 82. The lower bound of 1
        // keeps a soft breath from producing velocity 0.
        const double breathVelocity = std::max(1.0, cr.applyCurve(controllerValue) * 127);
        velocity = std::clamp(static_cast<int>(std::lround(velocity * (1 - a) + breathVelocity * a)), 1, 127);
    }
    const bool isDrum = isDrumPart(channel, p);
    if (!isDrum) {
        // Arming comes before any choice of how the note sounds, so a key reaches the arpeggiator
        // even when a mono part does not sound it. startNote later leaves arpeggiating zones out.
        zonesOfPart(channel, note, velocity, false, false, m_answered);
        armArpeggiator(p, m_answered, note, velocity);
    }

    // A mono part plays a layer kind it has no room to keep state for as a poly one: its notes still end.
    NoteGroup* monoGroup = p.mono && !isDrum ? group(p, layerKind) : nullptr;
    if (monoGroup == nullptr) {
        NoteGroup* takeOver =
            !isDrum && glideActive(p, velocity) && fullDepthGlide(p, velocity) ? group(p, layerKind) : nullptr;
        if (takeOver != nullptr) {
            NoteGroup& g = *takeOver;
            auto revived = reviveReleasedVoices(channel, g, note, velocity, layerKind);
            if (!revived.empty()) {
                p.setNoteVelocity(note, velocity);
                legatoMove(channel, revived, note, velocity, layerKind);
                return;
            }
            const int src = nearestHeldNote(channel, g, note, layerKind);
            if (src >= 0) {
                // Remembers which note this key took its voices from, so that noteOff can glide
                // them back. The count goes up only when the slot was empty, since a repeated key
                // replaces its entry instead of adding one.
                if (isKey(note) && isKey(src)) {
                    if (g.glideSources[static_cast<std::size_t>(note)] < 0)
                        ++g.glideSourceCount;
                    g.glideSources[static_cast<std::size_t>(note)] = static_cast<std::int8_t>(src);
                    g.glideSourceNotes.set(static_cast<std::size_t>(src));
                }
                // The voices now belong to the new note, and so does the velocity record. Were src
                // to keep its own, releasing that key would start release layers for a note that
                // no longer sounds.
                p.takeNoteVelocity(src);
                p.setNoteVelocity(note, velocity);
                legatoMove(channel, heldVoicesOfNote(channel, src, layerKind), note, velocity, layerKind);
                return;
            }
        }
        // Must be worked out before startNote adds this note's own voices, which would otherwise
        // count as others.
        const bool othersSounding = std::any_of(
            voices.begin(), voices.end(), [channel](const SynthVoice& v) { return v.part == channel && !v.releasing; });
        startNote(channel, note, velocity, isDrum, layerKind, othersSounding);
        return;
    }

    NoteGroup& g = *monoGroup;
    // Erasing before the push keeps each key in the list once and makes it the latest. With low
    // priority, 60 held and 64 pressed, the answer is 60 before and after, so 64 only waits in the
    // list until 60 is let go.
    const int before = g.heldNotes.empty() ? -1 : priorityNote(p, g);
    g.heldNotes.erase(note);
    g.heldNotes.push_back(note);
    const int now = priorityNote(p, g);
    if (before == now)
        return;
    // The result is not needed: a revived voice is no longer releasing, so monoVoices finds it
    // just below and the move treats it like any held voice.
    if (before == -1)
        reviveReleasedVoices(channel, g, now, velocity, layerKind);
    auto mono = monoVoices(channel, layerKind);
    if (!mono.empty() && (p.legato || (withinCover(p, mono.front()->note, now) && glideActive(p, velocity) &&
                                       (p.smart || fullDepthGlide(p, velocity))))) {
        legatoMove(channel, mono, now, velocity, layerKind);
        return;
    }
    startNote(channel, now, velocity, false, layerKind, before >= 0);
}

// Looks the zones up, keeps the playable ones, clears away what the note replaces and starts one
// voice per zone. The replaced voices are dealt with before the first start, so the new note's own
// voices are neither released nor cut.
void SynthEngine::startNote(int channel, int note, int velocity, bool isDrum, int layerKind, bool othersSounding)
{
    SynthChannelState& p = part(channel);
    zonesOfPart(channel, note, velocity, isDrum, true, m_answered);
    ZoneList& playable = m_starting;
    playable.clear();
    for (const auto& z : m_answered)
        // A zone that would read outside its sample never becomes a voice.
        if (z && z->role.value() != ZoneRole::Release && !arpeggiates(z) && z->playable())
            playable.push_back(z);
    if (!isDrum) {
        p.hasBendUpLayer =
            std::any_of(playable.begin(), playable.end(), [](auto& z) { return z->role.value() == ZoneRole::BendUp; });
        p.hasBendDownLayer = std::any_of(playable.begin(), playable.end(),
                                         [](auto& z) { return z->role.value() == ZoneRole::BendDown; });
        p.setNoteVelocity(note, velocity);
    }
    NoteGroup* g = group(p, layerKind);
    // The previous note has to be read before lastNote is overwritten, as the glide below starts
    // from it.
    const int last = g != nullptr ? g->lastNote : -1;
    if (!isDrum && g != nullptr)
        g->lastNote = note;
    if (playable.empty()) {
        // A sound whose zones a worker is still making: the note waits for them rather than sounding nothing.
        if (partZonesPending(channel, note) && m_waitingCount < m_waiting.size()) {
            m_waiting[m_waitingCount++] = {channel, note, velocity, layerKind, isDrum, false, 0};
            return;
        }
        ++silentNotes;
        return;
    }
    bool glideFrom = false;
    // A glide needs a different previous note within the cover. A poly part then glides
    // regardless; a mono part does so only with always set or while something else is sounding.
    if (!isDrum && glideActive(p, velocity) && last >= 0 && last != note && withinCover(p, last, note))
        glideFrom = p.always || othersSounding || !p.mono;
    // The old voices' release and the new voices' fade-in overlap: a depth of 0.7 gives a
    // smoothness of 0.5, so a fade-in of 0.05 s against a release of 0.062 s. At smoothness 0
    // there is no fade-in, and a mono part's old voices get 12 ms.
    const double smooth = glideFrom && othersSounding ? glideSmoothness(p, velocity) : 0;
    const double fade = 0.1 * smooth;
    if (p.mono && !isDrum)
        for (auto& v : voices)
            if (v.part == channel && v.layerKind == layerKind && !v.releasing)
                releaseVoice(v, fade + 0.012);
    // A zone of an exclusive class silences, within about 5 ms, whatever its class sounds on the channel from the
    // same sound: a closed hi-hat cuts the open one. Its own other zones start after, so they are spared.
    for (const auto& zone : playable) {
        if (zone->exclusiveClass <= 0)
            continue;
        // A voice already fading at least this fast is left to finish, so several zones of one
        // class do not cut it again and again.
        for (auto& v : voices)
            if (v.part == channel && v.zone->exclusiveClass == zone->exclusiveClass &&
                v.zone->exclusiveScope == zone->exclusiveScope &&
                !(v.releasing && v.releaseOverride > 0 && v.releaseOverride <= exclusiveCutSeconds))
                cutVoice(v, exclusiveCutSeconds);
    }
    for (const auto& zone : playable) {
        SynthVoice& v = startVoice(zone, channel, note, velocity, layerKind, isDrum);
        if (glideFrom) {
            // The offset is where the pitch starts relative to the new note: from 60 to 67 it is
            // -7, seven semitones below.
            setGlide(p, v, velocity, last - note);
            if (smooth > 0)
                v.fadeInLength = fade;
        }
        else if (!isDrum && p.scoop > 0) {
            v.glideOffset = v.shapedGlideStart = -p.scoop;
            v.shapedGlideTime = 0;
            v.shapedGlideLength = p.scoopTime;
            v.glideCurve = GlideCurve::Exp;
            v.glideTension = v.glideDelay = v.glideOvershoot = v.glideStep = 0;
        }
    }
}

// Carries sounding voices to a new note without restarting their samples. With smart set it also
// compares zones: those only the new note has are started, and main voices whose zone the new note
// lacks are faded out. The pointers in moving must still be good, so nothing may start a voice
// between collecting them and this call.
void SynthEngine::legatoMove(int channel, const VoiceRefs& moving, int newNote, int velocity, int layerKind)
{
    if (moving.empty())
        return;
    SynthChannelState& p = part(channel);
    const bool inCover = glideActive(p, velocity) && withinCover(p, moving.front()->note, newNote);
    if (NoteGroup* g = group(p, layerKind))
        g->lastNote = newNote;
    ZoneList& newZones = m_legatoZones;
    newZones.clear();
    if (p.smart) {
        zonesOfPart(channel, newNote, velocity, false, true, m_answered);
        for (const auto& z : m_answered)
            if (z && z->role.value() == ZoneRole::Main && !arpeggiates(z) && z->playable())
                newZones.push_back(z);
    }
    // Copied before the loop rewrites the voices, because the added zones must glide from the same
    // starting pitch as the moved ones.
    const int fromNote = moving.front()->note;
    const double fromOffset = moving.front()->glideOffset;
    ZoneList& addZones = m_addedZones;
    addZones.clear();
    for (const auto& z : newZones) {
        const bool played =
            std::any_of(moving.begin(), moving.end(), [&](SynthVoice* v) { return sameZone(*v->zone, *z); });
        if (!played)
            addZones.push_back(z);
    }
    for (SynthVoice* v : moving) {
        const int priorNote = v->note;
        const double priorOffset = v->glideOffset;
        v->retriggerTime = 0;
        v->note = newNote;
        v->step = zonePlaybackRate(*v->zone, newNote, false, p.scaleOn);
        // The remaining offset is carried along so that the pitch does not jump: a voice at note
        // 60 with -2 still to glide sounds at 58, and moving it to 64 asks for an interval of -6.
        // Outside the cover the interval is 0 and the pitch changes at once.
        setGlide(p, *v, velocity, inCover ? priorNote + priorOffset - newNote : 0);
        // An empty newZones, as without smart, leaves every voice on its present zone; nothing is
        // faded out for want of a match.
        if (!newZones.empty() && v->role == ZoneRole::Main &&
            std::none_of(newZones.begin(), newZones.end(), [&](const ZonePtr& z) { return sameZone(*v->zone, *z); })) {
            v->crossfade = 1;
            // The crossfade is measured against the glide, so it needs an offset to run over.
            // Without one the voice gets a 20 ms release instead.
            v->crossfadeSpan = v->glideOffset;
            if (v->glideOffset == 0)
                releaseVoice(*v, 0.02);
        }
    }
    // Voice starts below may move the list; the moving voices are not touched again.
    for (const auto& zone : addZones) {
        SynthVoice& v = startVoice(zone, channel, newNote, velocity, layerKind, false);
        setGlide(p, v, velocity, inCover ? fromNote + fromOffset - newNote : 0);
        const bool glides = v.glideOffset != 0;
        // The note is already sounding, so an added zone enters at the end of its scaled attack
        // instead of swelling in late.
        if (p.legato || glides)
            v.envTime = zone->attack * v.noteValues.attackScale * ccTimeFactor(p.attackTime);
        v.crossfade = glides ? 2 : 0;
        v.crossfadeGain = glides ? 0 : 1;
        v.crossfadeSpan = v.glideOffset;
    }
}

// Sets the voice's pitch offset and the way it dies away. The depth is doubled and capped at 1: a
// depth of 0.25 makes an interval of -12 start at -6, while 0.5 and above cover the whole
// interval.
void SynthEngine::setGlide(const SynthChannelState& p, SynthVoice& v, int velocity, double interval)
{
    const double depth = std::min(1.0, 2 * glideDepthFor(p, velocity));
    v.glideOffset = interval * depth;
    // Cleared before the early return, so an interval of 0 also stops a shaped glide left from an
    // earlier move.
    v.shapedGlideLength = 0;
    if (v.glideOffset == 0)
        return;
    const double t = glideTime(p, velocity, v.glideOffset);
    if (!p.shapedGlide) {
        if (p.glideCurve == GlideCurve::Lin) {
            v.glideRate = std::abs(v.glideOffset) / t;
        }
        else {
            // A third of the glide time as time constant leaves about 5 percent of the offset
            // after t. The rate of 0 clears what an earlier linear glide may have left on a moved
            // voice.
            v.glideTau = t / 3;
            v.glideRate = 0;
        }
        return;
    }
    v.shapedGlideStart = v.glideOffset;
    v.shapedGlideTime = 0;
    v.shapedGlideLength = t;
    v.glideCurve = p.glideCurve;
    v.glideTension = p.tension;
    v.glideDelay = p.glideDelay;
    v.glideOvershoot = p.overshoot;
    // The steps curve needs a step size, so it falls back to one semitone when the part gives
    // none; for other curves 0 means no stepping.
    v.glideStep = p.glideStep > 0 ? p.glideStep : (p.glideCurve == GlideCurve::Steps ? 1 : 0);
    v.glideRate = 0;
}

// Turns the blended glide setting into seconds by a square law: 127 gives 1.204 s, 64 about 0.31 s
// and 0 gives 4 ms. Pressure and breath each shorten it, down to a fifth at an amount and value of
// 1.
double SynthEngine::glideTime(const SynthChannelState& p, int velocity, double interval) const
{
    const double g = (p.glide + (p.glide2 - p.glide) * velocitySplitPosition(p, velocity)) / 127.0;
    double t = 1.2 * g * g + 0.004;
    if (p.aftertouchGlide > 0)
        t *= 1 - p.aftertouchGlide * 0.8 * p.channelPressure;
    const ControllerResponse& cr = controllerResponse;
    if (cr.breathActive() && controllerSeen)
        t *= 1 - cr.breathAmount(BreathTarget::Glide) * 0.8 * cr.applyCurve(controllerValue);
    t *= 1 - cr.aftertouchAmount(AftertouchTarget::Glide) * 0.8 * p.channelPressure;
    // The time is that of an octave, scaled by the interval: 24 semitones take twice as long, and
    // the floor of 0.1 holds for anything under 1.2 semitones.
    if (p.constRate)
        t *= std::max(0.1, std::abs(interval) / 12);
    // Harder notes glide faster: velocity 127 multiplies the time by 0.6, velocity 1 by about
    // 1.59.
    if (p.byVelocity)
        t *= 1.6 - velocity / 127.0;
    return t;
}

// Turns the last note's voices back from release to held, so a key pressed just after the previous
// one went up can still glide from it. It returns none if that note still has a voice that is not
// releasing, or if no full-depth glide within the cover applies.
SynthEngine::VoiceRefs SynthEngine::reviveReleasedVoices(int channel, NoteGroup& g, int note, int velocity,
                                                         int layerKind)
{
    const SynthChannelState& p = part(channel);
    VoiceRefs revived;
    if (!glideActive(p, velocity) || !fullDepthGlide(p, velocity) || g.lastNote < 0 || g.lastNote == note ||
        !withinCover(p, g.lastNote, note))
        return revived;
    const int last = g.lastNote;
    for (const auto& v : voices)
        if (v.part == channel && v.layerKind == layerKind && v.note == last && !v.releasing)
            return revived;
    for (auto& v : voices) {
        if (v.part != channel || v.layerKind != layerKind || v.note != last || !v.releasing)
            continue;
        // Only an ordinary release in its first 0.15 s qualifies; a cut or timed release carries
        // an override and is left to end. The check on releaseStartLevel also keeps the division
        // below from dividing by zero.
        if (v.releaseOverride > 0 || v.releaseTime > 0.15 || !(v.envLevel > 0) || !(v.releaseStartLevel > 0) ||
            v.crossfade == 1 || v.gateTime > 0 || isLayerRole(v.role))
            continue;
        v.releasing = false;
        // A voice released at 0.6 and now at 0.3 gets a fade starting at 0.5 while its envelope
        // returns to 0.6. The product is still 0.3, so there is no jump, and the fade has 30 ms to
        // reach full level.
        v.fadeFromLevel = std::clamp(v.envLevel / v.releaseStartLevel, 0.0, 1.0);
        // Back at the level it was released from, the fade taking it there from where it is.
        v.envLevel = v.releaseStartLevel;
        // The running ramp was heading for a point on the release, so it is dropped, along with
        // its marks.
        v.envRampLeft = 0;
        v.envRampSilent = false;
        v.envRampChain = false;
        v.fadeTime = 0;
        v.fadeLength = 0.03;
        revived.push_back(&v);
    }
    return revived;
}

// Finds the note whose voices a new key should take over, or -1. The last played note wins at once
// if it can be taken; otherwise the closest one does, and of two equally close the one met first
// in the list.
int SynthEngine::nearestHeldNote(int channel, const NoteGroup& g, int note, int layerKind)
{
    const SynthChannelState& p = part(channel);
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& v : voices) {
        if (v.part != channel || v.layerKind != layerKind || !takeable(v) || v.note == note)
            continue;
        if (p.cover > 0 && !withinCover(p, v.note, note))
            continue;
        if (v.note == g.lastNote)
            return v.note;
        const int d = std::abs(v.note - note);
        if (d < bestDistance) {
            bestDistance = d;
            best = v.note;
        }
    }
    return best;
}

SynthEngine::VoiceRefs SynthEngine::heldVoicesOfNote(int channel, int note, int layerKind)
{
    VoiceRefs held;
    for (auto& v : voices)
        if (v.part == channel && v.layerKind == layerKind && v.note == note && takeable(v))
            held.push_back(&v);
    return held;
}

// Wider than takeable: voices held by the pedal and layer voices are included, and only releasing
// ones and those fading out of a crossfade are left behind.
SynthEngine::VoiceRefs SynthEngine::monoVoices(int channel, int layerKind)
{
    VoiceRefs mono;
    for (auto& v : voices)
        if (v.part == channel && v.layerKind == layerKind && !v.releasing && v.crossfade != 1)
            mono.push_back(&v);
    return mono;
}

void SynthEngine::armArpeggiator(SynthChannelState& p, const ZoneList& zones, int note, int velocity)
{
    const auto arp = std::find_if(zones.begin(), zones.end(), arpeggiates);
    if (arp == zones.end() || !isKey(note))
        return;
    // Only the first key resets the pattern; keys added while others are held join it where it is.
    if (p.arpNotes.empty()) {
        p.arpStep = 0;
        p.arpClock = std::numeric_limits<double>::infinity();
    }
    p.arpZone = *arp;
    p.arpVelocities[static_cast<std::size_t>(note)] = velocity;
    p.arpNotes.erase(note);
    p.arpNotes.push_back(note);
}

bool SynthEngine::partZonesPending(int channel, int note) const
{
    const SynthChannelState& p = parts[static_cast<std::size_t>(channel)];
    return std::any_of(m_sources.begin(), m_sources.end(), [&](const auto& source) {
        return source && source->zonesPending(p.bankMsb, p.bankLsb, p.program, note);
    });
}

// Retries the notes startNote queued, closing up the queue in place. kept never passes i, so no
// entry is overwritten before it is read, and a note still pending after waitingNoteSeconds is
// dropped.
void SynthEngine::startWaitingNotes(double blockSeconds)
{
    std::size_t kept = 0;
    // Fixed beforehand because startNote may append to the same queue; the loop must not look at
    // such a note again in this pass.
    const std::size_t count = m_waitingCount;
    for (std::size_t i = 0; i < count; ++i) {
        WaitingNote w = m_waiting[i];
        if (partZonesPending(w.part, w.note)) {
            w.waited += blockSeconds;
            if (w.waited < waitingNoteSeconds)
                m_waiting[kept++] = w;
            continue;
        }
        // Ready now: the note starts as it would have, and ends at once when its key is already up.
        startNote(w.part, w.note, w.velocity, w.isDrum, w.layerKind, false);
        // Has to follow the start, so that there are voices to release. If the note was queued
        // again instead, this call marks the new entry as released.
        if (w.released)
            noteOff(w.part, w.note, w.layerKind);
    }
    // A note startNote queued again (its zones pending once more) lies after the ones looked at.
    for (std::size_t i = count; i < m_waitingCount; ++i)
        m_waiting[kept++] = m_waiting[i];
    m_waitingCount = kept;
}

// Ends a key in one of three ways: a mono part moves to the next held key or lets go, a poly key
// that took over another note hands the voices back, and any other key releases its own voices. A
// key missing from the mono list falls through to the poly steps, so its voices still end.
void SynthEngine::noteOff(int channel, int note, int layerKind)
{
    for (std::size_t i = 0; i < m_waitingCount; ++i)
        if (m_waiting[i].part == channel && m_waiting[i].note == note && m_waiting[i].layerKind == layerKind)
            m_waiting[i].released = true;
    SynthChannelState& p = part(channel);
    p.arpNotes.erase(note);
    if (isKey(note))
        p.arpVelocities[static_cast<std::size_t>(note)] = -1;
    NoteGroup* g = p.findGroup(layerKind);

    if (p.mono && g != nullptr && g->heldNotes.contains(note)) {
        const int before = priorityNote(p, *g);
        g->heldNotes.erase(note);
        if (!g->heldNotes.empty()) {
            const int now = priorityNote(p, *g);
            // The key let go was not the one sounding, so nothing audible changes.
            if (now == before)
                return;
            auto mono = monoVoices(channel, layerKind);
            if (!mono.empty())
                legatoMove(channel, mono, now, 100, layerKind);
            return;
        }
        const int last = g->lastNote;
        // With a deep glide and no pedal the voices are not released here but get 0.1 s of
        // retriggerTime, which legatoMove clears when another key takes them. No release layers
        // start in that case.
        const bool linger = !p.sustainPedal && p.portamento && p.glide >= 1 && p.glideDepth >= 0.9;
        for (auto& v : voices) {
            if (v.part != channel || v.layerKind != layerKind || v.releasing || isLayerRole(v.role))
                continue;
            if (p.sustainPedal)
                v.sustained = true;
            else if (linger)
                v.retriggerTime = 0.1;
            else
                releaseVoice(v);
        }
        if (last >= 0 && !linger)
            startReleaseLayers(channel, last, layerKind);
        const bool noneHeld = std::all_of(p.noteGroups.begin(), p.noteGroups.end(),
                                          [](const NoteGroup& group) { return group.heldNotes.empty(); });
        // Legato moves leave velocity records behind for keys that are up, so they are wiped once
        // no group holds a key.
        if (noneHeld)
            p.noteVelocities.fill(-1);
        return;
    }

    if (g != nullptr && g->hasGlideSources() && isKey(note)) {
        const auto key = static_cast<std::size_t>(note);
        // This key is up, so a later key that took its voices must no longer hand them back to it.
        g->glideSourceNotes.reset(key);
        if (g->glideSources[key] >= 0) {
            const auto src = static_cast<std::size_t>(g->glideSources[key]);
            g->glideSources[key] = -1;
            --g->glideSourceCount;
            // True only while the source key is still down, since its own noteOff clears the bit.
            // With 60, 64 and 67 pressed in turn, letting 67 go glides back to 64, and letting 64
            // go then glides back to 60.
            const bool stillSource = g->glideSourceNotes.test(src);
            g->glideSourceNotes.reset(src);
            auto held = heldVoicesOfNote(channel, note, layerKind);
            if (stillSource && !held.empty()) {
                const int velocity = p.takeNoteVelocity(note);
                p.setNoteVelocity(static_cast<int>(src), velocity);
                legatoMove(channel, held, static_cast<int>(src), velocity, layerKind);
                return;
            }
        }
    }

    // The record is missing for a drum note and for a key whose voices another note took over, so
    // neither starts release layers here.
    if (p.hasNoteVelocity(note))
        startReleaseLayers(channel, note, layerKind);
    for (auto& v : voices) {
        if (v.part != channel || v.layerKind != layerKind || v.note != note || v.releasing || isLayerRole(v.role))
            continue;
        // The pedal only marks the voice; it stays out of release, and takeable refuses it from
        // then on.
        if (p.sustainPedal)
            v.sustained = true;
        else
            releaseVoice(v);
    }
}

// Takes the note's stored velocity, so the layers answer to how hard the key was struck, and
// starts each playable release zone as a voice of its own. The noteOff loops skip such voices by
// their role.
void SynthEngine::startReleaseLayers(int channel, int note, int layerKind)
{
    SynthChannelState& p = part(channel);
    const int velocity = p.takeNoteVelocity(note);
    // The note was counted when it started: its release looks the zones up again without counting it twice.
    zonesOfPart(channel, note, velocity, false, false, m_answered);
    for (const auto& zone : m_answered)
        if (zone && zone->role.value() == ZoneRole::Release && zone->playable())
            startVoice(zone, channel, note, velocity, layerKind, false);
}

} // namespace brovane::synth_engine
