// A small VST 3 module for the engine's tests: a deterministic synth (one sine per note at velocity / 127, a
// 64-frame linear release, event sample offsets honoured) in several classes that each fail or behave in one
// chosen way, and a log of what the host did that a test reads through the same module file.
//
// The instrument named "Brovane Synth" has an X11 editor view that draws a pattern, ticks a timer through the host's
// run loop and asks the host to resize it when a test calls brovane_test_request_resize.
//
// BROVANE_TEST_MODULE picks the module: 0 the instruments, 1 an effect only, 2 an instrument with two program lists.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <X11/Xlib.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The log: fixed storage, so the audio thread never allocates for it.
std::mutex logLock;
// logLock guards both the text and logUsed. The buffer holds 4,194,304 bytes, and only the first
// logUsed of them mean anything; they are newline-ended lines with no terminating NUL.
char logText[1 << 22];
std::size_t logUsed = 0;

// The format attribute has the compiler check each call's arguments against its format string, as
// it does for printf.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a stack buffer before taking the lock, so the mutex is held only for the copy. A
// caller's arguments are also evaluated before the lock is taken, so an argument may itself call
// code that logs.
void logLine(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, so n can exceed the buffer. The
    // clamp below limits a line to 254 characters: a 300-character message is cut to 254, its
    // newline lands at index 254 and 255 bytes are copied.
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n <= 0)
        return;
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 2);
    line[length] = '\n';
    std::lock_guard lock(logLock);
    // A line that does not fit is dropped whole, so the log never ends in half a line and logUsed
    // stays below the buffer size.
    if (logUsed + length + 1 >= sizeof logText)
        return;
    std::memcpy(logText + logUsed, line, length + 1);
    logUsed += length + 1;
}

// Each value is tested at one point of the host's sequence: kFailInit in initialize, kNoProcessor
// in queryInterface, kFailSetup in setupProcessing, kFailActivate in setActive, and kThrows and
// kFaults in process once notes have arrived.
enum Failure { kNone, kFailInit, kNoProcessor, kFailSetup, kFailActivate, kThrows, kFaults };

// kNoView makes createView return null. kForeignView does give the host a view, but one that
// accepts no platform type, so attached fails.
enum ViewKind { kNoView, kX11View, kForeignView };

// One row describes one class. Instruments and views keep a reference to their row rather than a
// copy, which holds because the rows live in a constant table for as long as the module is loaded.
struct ClassSpec {
    const char* name;
    const char* subCategories;
    // Reported as the output bus's channel count; 1 gives a mono arrangement and any other value
    // stereo.
    int channels;
    Failure failure;
    bool programParameter;
    // At most 2, because program names are looked up in kProgramNames, which has two rows. With 0
    // the class does not offer IUnitInfo at all.
    int programLists;
    ViewKind view = kNoView;
    bool silent = false; // takes every note and never sounds
};

#if BROVANE_TEST_MODULE == 0
// A row's position becomes the last byte of its class ID, so inserting or reordering rows changes
// the IDs of the rows after it. Rows that leave out the last fields get no view and are not
// silent.
const ClassSpec kClasses[] = {
    {"Brovane Synth", "Instrument|Synth", 2, kNone, true, 1, kX11View},
    {"Brovane Test Mono", "Instrument", 1, kNone, false, 1, kForeignView},
    {"Brovane Test Effect", "Fx", 2, kNone, false, 0},
    {"Brovane Test Throw", "Instrument", 2, kThrows, false, 0},
    {"Brovane Test Fault", "Instrument", 2, kFaults, false, 0},
    {"Brovane Test No Init", "Instrument", 2, kFailInit, false, 0},
    {"Brovane Test No Processor", "Instrument", 2, kNoProcessor, false, 0},
    {"Brovane Test Bad Setup", "Instrument", 2, kFailSetup, false, 0},
    {"Brovane Test No Activate", "Instrument", 2, kFailActivate, false, 0},
};
#elif BROVANE_TEST_MODULE == 1
const ClassSpec kClasses[] = {{"Brovane Test Effect", "Fx|Delay", 2, kNone, false, 0}};
#elif BROVANE_TEST_MODULE == 3
// Value 3 builds one instrument that accepts and logs notes like the others, but whose output
// stays at zero.
const ClassSpec kClasses[] = {{"Brovane Test Silent", "Instrument", 2, kNone, false, 0, kNoView, true}};
#else
const ClassSpec kClasses[] = {{"Brovane Test Two Lists", "Instrument", 2, kNone, false, 2}};
#endif
constexpr int kClassCount = static_cast<int>(sizeof kClasses / sizeof kClasses[0]);

constexpr ParamID kProgramParameter = 100;
constexpr ParamID kControllerParameterBase = 1000; // MIDI controller n maps to 1000 + n
// Indexed by list, then by program. The 3 is repeated as programCount, as the index limit in
// getProgramName and as stepCount 2 in getParameterInfo, so these change together.
const char* const kProgramNames[2][3] = {{"Program A", "Program B", "Program C"}, {"Second A", "Second B", "Second C"}};

// Both the class listing and createInstance derive IDs here, so an ID the host reads from the
// listing finds its row again.
void classId(int index, TUID out)
{
    std::memset(out, 0, sizeof(TUID));
    std::memcpy(out, "BrovaneTestInst", 15);
    // The text fills bytes 0 to 14 and this byte tells classes apart. Row 2 of module 0 gets 2 and
    // row 0 of module 1 gets 32, so the effect has a different ID in each module although the name
    // is the same. Modules stay distinct while a table has fewer than 32 rows.
    out[15] = static_cast<char>(BROVANE_TEST_MODULE * 32 + index);
}

void copyAscii(const char* from, String128 to)
{
    int i = 0;
    // Stops at 127 characters so that the terminator still fits in the 128 elements; longer text
    // is cut.
    for (; from[i] != 0 && i < 127; ++i)
        to[i] = static_cast<char16>(from[i]);
    to[i] = 0;
}

// The end of a queryInterface: a reference for the interface found, or kNoInterface.
tresult answer(void** obj, FUnknown* self)
{
    if (*obj == nullptr)
        return kNoInterface;
    self->addRef();
    return kResultOk;
}

// Drops a reference and destroys the object with its last, logging that.
template <typename Object>
uint32 dropReference(Object* object, std::atomic<uint32>& references, const char* className, const char* what)
{
    // The atomic decrement yields the new count, so just one caller sees 0 and deletes. The result
    // is kept in a local because the object and its counter are gone by the time it is returned.
    const uint32 left = --references;
    if (left == 0) {
        logLine("%s|%s", className, what);
        delete object;
    }
    return left;
}

// A resize request on its way from the test to a view, with 0 meaning none. The pair is global
// because the exported function has no view to name, so the first view whose timer ticks takes the
// request.
std::atomic<int> resizeWidth{0};
std::atomic<int> resizeHeight{0};

// The editor: a child window of the host's, painted with its own display connection.
class TestView : public IPlugView, public Linux::IEventHandler, public Linux::ITimerHandler {
  public:
    TestView(const ClassSpec& spec) : m_spec(spec) {}
    virtual ~TestView() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        // Each interface is a separate base with its own address, so the pointer must be cast to
        // the very base that was asked for. FUnknown goes through IPlugView, which gives the
        // object one identity.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugView::iid))
            *obj = static_cast<IPlugView*>(this);
        else if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid))
            *obj = static_cast<Linux::IEventHandler*>(this);
        else if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid))
            *obj = static_cast<Linux::ITimerHandler*>(this);
        return answer(obj, static_cast<IPlugView*>(this));
    }
    uint32 PLUGIN_API addRef() override { return ++m_references; }
    uint32 PLUGIN_API release() override { return dropReference(this, m_references, m_spec.name, "view destroyed"); }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return m_spec.view == kX11View && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultOk
                                                                                                : kResultFalse;
    }
    // Needs setFrame first, since the run loop is obtained from the frame. Without a frame, a
    // supported type or an X display it returns kResultFalse and registers nothing.
    tresult PLUGIN_API attached(void* parent, FIDString type) override
    {
        if (isPlatformTypeSupported(type) != kResultOk || m_frame == nullptr)
            return kResultFalse;
        m_display = XOpenDisplay(nullptr);
        if (m_display == nullptr)
            return kResultFalse;
        m_window = XCreateSimpleWindow(m_display, reinterpret_cast<Window>(parent), 0, 0,
                                       static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 0, 0, 0x202830);
        XSelectInput(m_display, m_window, ExposureMask);
        XMapWindow(m_display, m_window);
        // Xlib buffers requests on the client side; without the flush the window might not be
        // created and mapped until some later call sends them.
        XFlush(m_display);
        // queryInterface returns a reference, which removed() gives back. The run loop watches
        // this connection's socket for onFDIsSet and calls onTimer every 20 ms. If the host has no
        // run loop the view still attaches, but gets neither callback.
        if (m_frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&m_runLoop)) == kResultOk) {
            m_runLoop->registerEventHandler(this, ConnectionNumber(m_display));
            m_runLoop->registerTimer(this, 20);
        }
        logLine("%s|attached %s", m_spec.name, type);
        return kResultOk;
    }
    // Undoes attached in reverse. The handlers go first, because the run loop must stop watching
    // the descriptor before XCloseDisplay closes it. Clearing the pointers makes a second call do
    // nothing but log, and stops onSize and onFDIsSet from using the closed display.
    tresult PLUGIN_API removed() override
    {
        if (m_runLoop != nullptr) {
            m_runLoop->unregisterTimer(this);
            m_runLoop->unregisterEventHandler(this);
            m_runLoop->release();
            m_runLoop = nullptr;
        }
        if (m_display != nullptr) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        logLine("%s|removed", m_spec.name);
        return kResultOk;
    }
    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect* size) override
    {
        if (size == nullptr)
            return kInvalidArgument;
        *size = ViewRect(0, 0, m_width, m_height);
        return kResultOk;
    }
    // Here alone the stored size changes. Before attached there is no window, so the size is only
    // remembered and the window is later created with it.
    tresult PLUGIN_API onSize(ViewRect* size) override
    {
        if (size == nullptr)
            return kInvalidArgument;
        m_width = size->getWidth();
        m_height = size->getHeight();
        logLine("%s|onSize %d %d", m_spec.name, m_width, m_height);
        if (m_display != nullptr) {
            XResizeWindow(m_display, m_window, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
            draw();
        }
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override
    {
        // No reference is taken, so the host must clear the frame with a null call before the
        // frame goes away.
        m_frame = frame;
        logLine("%s|setFrame %d", m_spec.name, frame != nullptr ? 1 : 0);
        return kResultOk;
    }
    tresult PLUGIN_API canResize() override { return kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultOk; }

    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override
    {
        bool expose = false;
        // The whole queue is drained, because events Xlib has already read from the socket no
        // longer make the descriptor readable and would otherwise wait for the next traffic.
        // Several Expose events end in a single draw.
        while (m_display != nullptr && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            expose = expose || event.type == Expose;
        }
        if (expose)
            draw();
    }
    void PLUGIN_API onTimer() override
    {
        logLine("%s|timer", m_spec.name);
        // exchange takes the request and resets it to 0, so later ticks do not repeat it. Without
        // a request both values are 0 and the branch below is skipped.
        const int w = resizeWidth.exchange(0);
        const int h = resizeHeight.exchange(0);
        if (w > 0 && h > 0 && m_frame != nullptr) {
            ViewRect rect(0, 0, w, h);
            // resizeView runs while the arguments are evaluated, before logLine takes its lock. If
            // the host calls onSize from inside it, the onSize line therefore comes before the
            // resizeView line in the log.
            logLine("%s|resizeView %d %d %d", m_spec.name, w, h, m_frame->resizeView(this, &rect));
        }
    }

  private:
    // Bands of colour and a frame, so a picture shows the whole view.
    void draw()
    {
        GC gc = XCreateGC(m_display, m_window, 0, nullptr);
        const unsigned long colours[] = {0x2E86DE, 0xF39C12, 0x27AE60, 0xC0392B};
        for (int band = 0; band < 4; ++band) {
            XSetForeground(m_display, gc, colours[band]);
            // The extra pixel covers the remainder of the division. At width 403 the bands start
            // at 0, 100, 201 and 302 and are 101 wide, so they leave no gap and the last ends
            // exactly at 403.
            XFillRectangle(m_display, m_window, gc, band * m_width / 4, 0, static_cast<unsigned>(m_width / 4 + 1),
                           static_cast<unsigned>(m_height));
        }
        XSetForeground(m_display, gc, 0xFFFFFF);
        // XDrawRectangle covers one pixel more than the width it is given. At width 400 the
        // outline runs from 10 to 389, which leaves a 10-pixel margin on both sides.
        XDrawRectangle(m_display, m_window, gc, 10, 10, static_cast<unsigned>(m_width - 21),
                       static_cast<unsigned>(m_height - 21));
        XFillRectangle(m_display, m_window, gc, m_width / 2 - 20, m_height / 2 - 20, 40, 40);
        XFreeGC(m_display, gc);
        XFlush(m_display);
    }

    const ClassSpec& m_spec;
    // Starts at 1: createView hands this first reference to the host, whose release then destroys
    // the view.
    std::atomic<uint32> m_references{1};
    IPlugFrame* m_frame = nullptr;
    Linux::IRunLoop* m_runLoop = nullptr;
    Display* m_display = nullptr;
    Window m_window = 0;
    int m_width = 400;
    int m_height = 250;
};

// Which process call fails, counted from the first note. An unset variable, text that is no
// number, zero and negative values all give 1.
int crashAt()
{
    const char* value = std::getenv("BROVANE_TEST_CRASH_AT");
    return value == nullptr ? 1 : std::max(1, std::atoi(value));
}

// One object answers as component, processor, edit controller, MIDI mapping and unit information.
class TestInstrument : public IComponent,
                       public IAudioProcessor,
                       public IEditController,
                       public IMidiMapping,
                       public IUnitInfo {
  public:
    explicit TestInstrument(const ClassSpec& spec) : m_spec(spec) {}
    virtual ~TestInstrument() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        // FUnknown and IPluginBase are reachable through several bases, so both go through
        // IComponent to stay unambiguous and give one identity. Processor and unit information are
        // offered only if the row allows them; the host otherwise gets kNoInterface.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginBase::iid) ||
            FUnknownPrivate::iidEqual(iid, IComponent::iid))
            *obj = static_cast<IComponent*>(this);
        else if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid) && m_spec.failure != kNoProcessor)
            *obj = static_cast<IAudioProcessor*>(this);
        else if (FUnknownPrivate::iidEqual(iid, IEditController::iid))
            *obj = static_cast<IEditController*>(this);
        else if (FUnknownPrivate::iidEqual(iid, IMidiMapping::iid))
            *obj = static_cast<IMidiMapping*>(this);
        else if (FUnknownPrivate::iidEqual(iid, IUnitInfo::iid) && m_spec.programLists > 0)
            *obj = static_cast<IUnitInfo*>(this);
        return answer(obj, static_cast<IComponent*>(this));
    }
    uint32 PLUGIN_API addRef() override { return ++m_references; }
    uint32 PLUGIN_API release() override { return dropReference(this, m_references, m_spec.name, "destroyed"); }

    // IPluginBase (both sides share one object: initialise and terminate once).
    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        // The host may initialise the object once as component and once as controller. Only the
        // call that raises the count from 0 does the work and can report kFailInit; later ones
        // succeed without logging. The count goes up even when that first call fails.
        if (m_initialised++ > 0)
            return kResultOk;
        IHostApplication* host = nullptr;
        char hostName[128] = "";
        if (context != nullptr &&
            context->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&host)) == kResultOk) {
            // Each UTF-16 unit is narrowed to a char, so only ASCII names come through unchanged.
            // The zeroed buffer and the limit of 127 keep hostName terminated.
            String128 name{};
            host->getName(name);
            for (int i = 0; i < 127 && name[i] != 0; ++i)
                hostName[i] = static_cast<char>(name[i]);
            host->release();
        }
        logLine("%s|initialize %s", m_spec.name, hostName);
        return m_spec.failure == kFailInit ? kResultFalse : kResultOk;
    }
    tresult PLUGIN_API terminate() override
    {
        // Only the terminate that matches the first initialize is logged, and surplus calls leave
        // the count at 0.
        if (m_initialised > 0 && --m_initialised == 0)
            logLine("%s|terminate", m_spec.name);
        return kResultOk;
    }

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override
    {
        // Just two buses exist: one audio output and one event input. getBusInfo relies on this to
        // reject every other combination.
        return dir == kOutput ? (type == kAudio ? 1 : 0) : (type == kEvent ? 1 : 0);
    }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (index != 0 || getBusCount(type, dir) == 0)
            return kInvalidArgument;
        bus.mediaType = type;
        bus.direction = dir;
        bus.channelCount = type == kAudio ? m_spec.channels : 16;
        copyAscii(type == kAudio ? "Out" : "MIDI", bus.name);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override
    {
        logLine("%s|activateBus %d %d %d %d", m_spec.name, type, dir, index, state);
        return kResultOk;
    }
    tresult PLUGIN_API setActive(TBool state) override
    {
        logLine("%s|setActive %d", m_spec.name, state);
        // Only switching on fails; switching off still succeeds for this class.
        if (state != 0 && m_spec.failure == kFailActivate)
            return kResultFalse;
        // Activation silences whatever was sounding or fading before. All-zero bytes make a voice
        // inactive, and render skips inactive voices without looking at their other fields.
        if (state != 0)
            std::memset(m_voices, 0, sizeof m_voices);
        return kResultOk;
    }
    tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState(IBStream*) override { return kResultOk; }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        // Every proposed arrangement is refused, so the host has to take the fixed one from
        // getBusArrangement.
        return kResultFalse;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection, int32, SpeakerArrangement& arr) override
    {
        arr = m_spec.channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override
    {
        // process reads only channelBuffers32, so 64-bit samples must be refused here.
        return size == kSample32 ? kResultOk : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override
    {
        logLine("%s|setupProcessing %d %d %d %.0f", m_spec.name, setup.processMode, setup.symbolicSampleSize,
                setup.maxSamplesPerBlock, setup.sampleRate);
        // Stored before the failure is reported; render divides by it to turn a frequency into a
        // phase step.
        m_rate = setup.sampleRate;
        return m_spec.failure == kFailSetup ? kResultFalse : kResultOk;
    }
    tresult PLUGIN_API setProcessing(TBool state) override
    {
        logLine("%s|setProcessing %d", m_spec.name, state);
        return kResultOk;
    }
    // Applies the parameter changes, clears the outputs, then alternates between rendering up to
    // an event and handling it, so a note starts or begins its release at its own frame. The
    // failure check comes last, after the block has been rendered.
    tresult PLUGIN_API process(ProcessData& data) override
    {
        applyParameters(data);
        // Hosts may call without outputs just to pass parameter changes. These have been applied
        // by now; events are not read and the call is not counted towards a failure.
        if (data.numOutputs < 1 || data.outputs[0].numChannels < 1)
            return kResultOk;
        float* left = data.outputs[0].channelBuffers32[0];
        float* right = data.outputs[0].numChannels > 1 ? data.outputs[0].channelBuffers32[1] : nullptr;
        // render adds each voice to the buffers, so they must start at zero.
        std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(data.numSamples));
        if (right != nullptr)
            std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(data.numSamples));
        const int32 count = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : 0;
        int32 at = 0;
        for (int32 k = 0; k < count; ++k) {
            Event event{};
            if (data.inputEvents->getEvent(k, event) != kResultOk)
                continue;
            // Clamping keeps time from running backwards or past the block. In a 512-frame block,
            // events at 100, 50 and 600 are handled at 100, 100 and 512. A note-on at 512 is first
            // heard in the next block.
            const int32 offset = std::clamp(event.sampleOffset, at, data.numSamples);
            render(left, right, at, offset);
            at = offset;
            handle(event);
        }
        // Renders the rest after the last event, or the whole block if there was none.
        render(left, right, at, data.numSamples);
        // The first in-range note starts the count and nothing stops it. The block with that note
        // counts as 1, because handle ran above: with a limit of 3 and the note in block 10, block
        // 12 fails, and so does every later one.
        if (m_countingCalls && ++m_callsSinceNote >= crashAt()) {
            if (m_spec.failure == kThrows)
                throw std::runtime_error("test instrument failure");
            if (m_spec.failure == kFaults) {
                // A real memory fault, not an exception, so a catch block in the host does not
                // stop it. volatile keeps the compiler from dropping the store or reasoning about
                // the null address.
                volatile int* volatile nowhere = nullptr;
                *nowhere = 1;
            }
        }
        // Marks no channel as silent, even if the block is all zeros, so a host that wants to
        // detect silence has to look at the samples.
        data.outputs[0].silenceFlags = 0;
        return kResultOk;
    }
    // The same 64 frames as kReleaseFrames; the two must change together.
    uint32 PLUGIN_API getTailSamples() override { return 64; }

    // IEditController
    tresult PLUGIN_API setComponentState(IBStream*) override
    {
        logLine("%s|setComponentState", m_spec.name);
        return kResultOk;
    }
    int32 PLUGIN_API getParameterCount() override { return m_spec.programParameter ? 1 : 0; }
    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (!m_spec.programParameter || index != 0)
            return kInvalidArgument;
        // Zeroing sets the fields not assigned below, among them the default value and the unit,
        // to 0, which is the root unit.
        std::memset(&info, 0, sizeof info);
        info.id = kProgramParameter;
        copyAscii("Program", info.title);
        // Two steps mean three positions, at 0, 0.5 and 1, one for each program in a list.
        info.stepCount = 2;
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    tresult PLUGIN_API getParamStringByValue(ParamID, ParamValue, String128) override { return kNotImplemented; }
    tresult PLUGIN_API getParamValueByString(ParamID, TChar*, ParamValue&) override { return kNotImplemented; }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override
    {
        return id == kProgramParameter ? m_program.load() : 0.0;
    }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override
    {
        if (id == kProgramParameter)
            m_program.store(value);
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView(FIDString name) override
    {
        if (m_spec.view == kNoView || name == nullptr || std::strcmp(name, ViewType::kEditor) != 0)
            return nullptr;
        logLine("%s|createView", m_spec.name);
        // The view refers to the table row and not to this instrument, so it stays valid if the
        // host releases the instrument first.
        return new TestView(m_spec);
    }

    // IMidiMapping: controllers 0..130 to parameters 1000 + n; the program change to the program parameter.
    tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16, CtrlNumber number, ParamID& id) override
    {
        if (busIndex != 0 || number < 0 || number > kCtrlProgramChange)
            return kResultFalse;
        // Controller 7 gives 1007, while number 130, the program change, gives 100. The 1000 range
        // is not listed by getParameterCount; when such values arrive in process they are logged
        // and not stored.
        id = number == kCtrlProgramChange ? kProgramParameter : kControllerParameterBase + static_cast<ParamID>(number);
        return kResultOk;
    }

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return 1; }
    tresult PLUGIN_API getUnitInfo(int32, UnitInfo&) override { return kNotImplemented; }
    int32 PLUGIN_API getProgramListCount() override { return m_spec.programLists; }
    tresult PLUGIN_API getProgramListInfo(int32 index, ProgramListInfo& info) override
    {
        if (index < 0 || index >= m_spec.programLists)
            return kInvalidArgument;
        // List IDs are 10 and 11, and getProgramName subtracts the 10 again: list 11 with index 2
        // yields "Second C".
        info.id = 10 + index;
        copyAscii(index == 0 ? "Programs" : "Second", info.name);
        info.programCount = 3;
        return kResultOk;
    }
    tresult PLUGIN_API getProgramName(ProgramListID list, int32 index, String128 name) override
    {
        if (list < 10 || list >= 10 + m_spec.programLists || index < 0 || index > 2)
            return kInvalidArgument;
        copyAscii(kProgramNames[list - 10][index], name);
        return kResultOk;
    }
    tresult PLUGIN_API getProgramInfo(ProgramListID, int32, Steinberg::Vst::CString, String128) override
    {
        return kNotImplemented;
    }
    tresult PLUGIN_API hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult PLUGIN_API getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID PLUGIN_API getSelectedUnit() override { return 0; }
    tresult PLUGIN_API selectUnit(UnitID) override { return kResultOk; }
    tresult PLUGIN_API getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) override { return kResultFalse; }
    tresult PLUGIN_API setUnitProgramData(int32, int32, IBStream*) override { return kResultFalse; }

  private:
    struct Voice {
        // Radians, carried over from block to block so that the sine continues without a jump.
        double phase;
        float level;
        int release; // frames left of the release; -1 while held
        bool active;
    };

    // Logs every point with its offset. All points take effect before the block's audio is
    // rendered, and the last point of the program queue is the value that stays.
    void applyParameters(ProcessData& data)
    {
        IParameterChanges* changes = data.inputParameterChanges;
        if (changes == nullptr)
            return;
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr)
                continue;
            for (int32 p = 0; p < queue->getPointCount(); ++p) {
                int32 offset = 0;
                ParamValue value = 0;
                if (queue->getPoint(p, offset, value) != kResultOk)
                    continue;
                logLine("%s|param %u %d %.6f", m_spec.name, queue->getParameterId(), offset, value);
                if (queue->getParameterId() == kProgramParameter)
                    m_program.store(value);
            }
        }
    }

    void handle(const Event& event)
    {
        if (event.type == Event::kNoteOnEvent) {
            const auto& on = event.noteOn;
            // Logged before the range check, so a test also sees notes that are then ignored.
            logLine("%s|on %d %d %.6f %d", m_spec.name, on.channel, on.pitch, on.velocity, event.sampleOffset);
            if (on.channel < 0 || on.channel > 15 || on.pitch < 0 || on.pitch > 127)
                return;
            // One voice exists per channel and key, so a repeated note restarts it from phase 0 at
            // the new velocity, even while the old one is still fading.
            m_voices[on.channel][on.pitch] = {0.0, on.velocity, -1, true};
            m_countingCalls = true;
        }
        else if (event.type == Event::kNoteOffEvent) {
            const auto& off = event.noteOff;
            logLine("%s|off %d %d %d", m_spec.name, off.channel, off.pitch, event.sampleOffset);
            if (off.channel < 0 || off.channel > 15 || off.pitch < 0 || off.pitch > 127)
                return;
            Voice& voice = m_voices[off.channel][off.pitch];
            // Only a held voice starts its release. A second note-off during the fade would
            // otherwise set it back to 64 frames at full level.
            if (voice.active && voice.release < 0)
                voice.release = kReleaseFrames;
        }
    }

    // Adds all active voices for frames from up to but not including to. Equal bounds, as with two
    // events at one offset, add nothing.
    void render(float* left, float* right, int32 from, int32 to)
    {
        if (m_spec.silent)
            return;
        for (int c = 0; c < 16; ++c) {
            for (int p = 0; p < 128; ++p) {
                Voice& voice = m_voices[c][p];
                if (!voice.active)
                    continue;
                // Equal temperament with key 69 at 440 Hz. At 48000 Hz that key advances 0.0576
                // radians per frame, and key 81 twice as much.
                const double step = 2.0 * M_PI * 440.0 * std::pow(2.0, (p - 69) / 12.0) / m_rate;
                for (int32 i = from; i < to; ++i) {
                    float gain = voice.level;
                    if (voice.release >= 0) {
                        // The fade plays gains 64/64, 63/64 and so on down to 1/64, and the frame
                        // after that ends the voice. The counter lives in the voice, so a note-off
                        // at frame 500 of a 512-frame block fades over 12 frames here and 52 in
                        // the next block.
                        if (voice.release == 0) {
                            voice.active = false;
                            break;
                        }
                        gain *= static_cast<float>(voice.release) / kReleaseFrames;
                        --voice.release;
                    }
                    const float v = gain * static_cast<float>(std::sin(voice.phase));
                    voice.phase += step;
                    left[i] += v;
                    if (right != nullptr)
                        right[i] += v;
                }
            }
        }
    }

    static constexpr int kReleaseFrames = 64;
    const ClassSpec& m_spec;
    std::atomic<uint32> m_references{1};
    int m_initialised = 0;
    double m_rate = 48000.0;
    // Atomic because process writes it while the controller methods may read or write it from
    // another thread.
    std::atomic<double> m_program{0.0};
    bool m_countingCalls = false;
    int m_callsSinceNote = 0;
    // All 2048 voices are part of the object, so a note needs no allocation during process.
    Voice m_voices[16][128]{};
};

// Lists the rows of kClasses under IDs from classId and creates instruments from them. The one
// static object lives as long as the module, so its reference counting is a constant 1 and release
// never deletes it.
class Factory : public IPluginFactory2 {
  public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo("Brovane Tests", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return kClassCount; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index < 0 || index >= kClassCount)
            return kInvalidArgument;
        TUID cid;
        classId(index, cid);
        *info = PClassInfo(cid, PClassInfo::kManyInstances, kVstAudioEffectClass, kClasses[index].name);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index < 0 || index >= kClassCount)
            return kInvalidArgument;
        TUID cid;
        classId(index, cid);
        *info = PClassInfo2(cid, PClassInfo::kManyInstances, kVstAudioEffectClass, kClasses[index].name, 0,
                            kClasses[index].subCategories, "Brovane Tests", "1.0.0", kVstVersionString);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString, void** obj) override
    {
        *obj = nullptr;
        for (int i = 0; i < kClassCount; ++i) {
            TUID own;
            classId(i, own);
            // The ID is 16 raw bytes that may contain zeros, despite its string type, so it is
            // compared with memcmp and not strcmp.
            if (std::memcmp(own, cid, sizeof(TUID)) == 0) {
                // Logged before construction. The new object starts with one reference, which
                // passes to the caller.
                logLine("%s|created", kClasses[i].name);
                *obj = static_cast<IComponent*>(new TestInstrument(kClasses[i]));
                return kResultOk;
            }
        }
        return kNoInterface;
    }
};

Factory factory;

} // namespace

extern "C" {
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory()
{
    // No reference is added, and each call returns the same object.
    return &factory;
}
__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    // Nothing to set up: the factory, the class table and the log have static storage and are
    // ready once the library is loaded.
    return true;
}
__attribute__((visibility("default"))) bool ModuleExit()
{
    return true;
}

// The log since the last clear, one line per host action ("<class>|<action> <values>"); returns its length and
// copies at most capacity - 1 bytes and a NUL.
__attribute__((visibility("default"))) int brovane_test_log(char* buffer, int capacity)
{
    std::lock_guard lock(logLock);
    if (buffer != nullptr && capacity > 0) {
        const std::size_t n = std::min(logUsed, static_cast<std::size_t>(capacity - 1));
        std::memcpy(buffer, logText, n);
        buffer[n] = 0;
    }
    // The full length, even if less was copied. With 500 bytes logged and a capacity of 101, the
    // caller gets 100 bytes and a NUL, and 500 is returned. A null buffer just asks for the
    // length.
    return static_cast<int>(logUsed);
}
// The open editor view asks its frame for this size at its next timer tick.
__attribute__((visibility("default"))) void brovane_test_request_resize(int width, int height)
{
    resizeHeight.store(height);
    resizeWidth.store(width);
}
__attribute__((visibility("default"))) void brovane_test_log_clear()
{
    std::lock_guard lock(logLock);
    // The old text stays in the buffer, but readers copy only logUsed bytes and new lines
    // overwrite it from the start.
    logUsed = 0;
}
}
