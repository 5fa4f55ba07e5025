/*
 * Draws a small set of controls with Cairo into an image held in memory and turns pointer, wheel
 * and key input into changes of their state. Window sends a press to an open message first, then
 * to an open combo list, then to the topmost control under the pointer. That control is captured
 * and gets the drags and the release that follow, while typed text goes to the focused one.
 * Controls change their state, ask for a repaint through invalidate and then call their handlers.
 * render redraws the whole image from that state, with the combo list and the message on top.
 */
#include "plugins/common/view/toolkit.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace brovane::plugins::view {

namespace {

void setColour(cairo_t* cr, Colour c)
{
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t code = 0;
    if (b < 0x80)
        return 1;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms and those above 0xF4 lie past
    // U+10FFFF, so they fall through to 0, as does a stray continuation byte.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        code = b & 0x1F;
    }
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        code = b & 0x0F;
    }
    else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        code = b & 0x07;
    }
    else
        return 0;
    // A sequence cut off by the end of the text is invalid; this must come before the loop reads
    // s[i + k].
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. E2 80 A6 builds 0x2, 0x80,
    // 0x2026 and passes with length 3; E0 80 80 gives 0, below 0x800, and ED A0 80 gives 0xD800, a
    // surrogate, so both return 0.
    if ((n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (n == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return n;
}

} // namespace

// The result is still UTF-8, made valid: each byte that starts no valid sequence becomes U+FFFD.
// Cairo needs this, since invalid UTF-8 puts its context into an error state in which later
// drawing is ignored.
std::string toWide(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, so a good character right after a bad byte is still found.
            ++i;
        }
        else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

void Painter::font(double size, bool bold)
{
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
}

void Painter::fill(const Rect& r, Colour c)
{
    setColour(cr_, c);
    cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
    cairo_fill(cr_);
}

void Painter::frame(const Rect& r, Colour c)
{
    setColour(cr_, c);
    cairo_set_line_width(cr_, 1);
    // Cairo centres a line on its path, so a path on whole coordinates would smear over two
    // pixels. With x = 10 and w = 20 the path runs from 10.5 to 29.5 and covers exactly pixels 10
    // to 29, inside the rectangle.
    cairo_rectangle(cr_, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
    cairo_stroke(cr_);
}

// Measures in the regular weight and leaves that font set on the context. The text goes to Cairo
// as it is, so it has to be valid UTF-8.
double Painter::textWidth(std::string_view text, double size)
{
    font(size, false);
    // A string_view need not end in a zero, which Cairo's text calls rely on.
    const std::string t(text);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, t.c_str(), &e);
    // The advance, unlike the ink width, counts trailing blanks, so a cursor placed after a blank
    // moves with it.
    return e.x_advance;
}

void Painter::text(int x, int y, std::string_view text, Colour c, double size, bool bold)
{
    font(size, bold);
    setColour(cr_, c);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    // Cairo places text by its baseline; adding the ascent makes y the top of the line.
    cairo_move_to(cr_, x, y + fe.ascent);
    const std::string t = toWide(text);
    cairo_show_text(cr_, t.c_str());
}

// Returns the text made valid, whole if it fits, else shortened with an ellipsis. Where just the
// ellipsis fits, that is the result; where even that is too wide, it is empty.
std::string Painter::fit(std::string_view text, double width, double size)
{
    std::string t = toWide(text);
    if (textWidth(t, size) <= width)
        return t;
    while (!t.empty()) {
        // Drop one whole character from the end.
        std::size_t cut = t.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80)
            --cut;
        t.resize(cut);
        if (textWidth(t + "\xE2\x80\xA6", size) <= width)
            return t + "\xE2\x80\xA6";
    }
    return t;
}

void Painter::centred(const Rect& r, std::string_view text, Colour c, double size)
{
    // The 4 leaves at least 2 pixels free on each side.
    const std::string t = fit(text, r.w - 4, size);
    font(size, false);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    const double w = textWidth(t, size);
    setColour(cr_, c);
    cairo_move_to(cr_, r.x + (r.w - w) / 2, r.y + (r.h - fe.height) / 2 + fe.ascent);
    cairo_show_text(cr_, t.c_str());
}

void Painter::line(const Rect& r, std::string_view text, Colour c, double size)
{
    // The 6 is the 4 pixels before the text, as used below, plus 2 after it.
    const std::string t = fit(text, r.w - 6, size);
    font(size, false);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    setColour(cr_, c);
    cairo_move_to(cr_, r.x + 4, r.y + (r.h - fe.height) / 2 + fe.ascent);
    cairo_show_text(cr_, t.c_str());
}

// List box: lines of 16 pixels with a scroll bar when they do not fit.

int ListBox::lineAt(int y) const
{
    const int line = top + (y - rect.y - 2) / lineHeight;
    return line >= 0 && line < static_cast<int>(items.size()) ? line : -1;
}

void ListBox::paint(Painter& p)
{
    p.fill(rect, controlColour);
    p.frame(rect, frameGrey);
    const int visible = std::max(1, (rect.h - 4) / lineHeight);
    const bool scroll = static_cast<int>(items.size()) > visible;
    const int textWidth = rect.w - (scroll ? 14 : 2);
    for (int i = 0; i < visible && top + i < static_cast<int>(items.size()); ++i) {
        const Rect line{rect.x + 1, rect.y + 2 + i * lineHeight, textWidth - 1, lineHeight};
        const bool chosen = top + i == selected;
        if (chosen)
            p.fill(line, pressedButton);
        p.line(line, items[static_cast<std::size_t>(top + i)], chosen ? accent : textColour);
    }
    if (scroll) {
        const Rect bar{rect.x + rect.w - 13, rect.y + 1, 12, rect.h - 2};
        p.fill(bar, background);
        const int count = static_cast<int>(items.size());
        // The thumb's share of the bar is the visible share of the items, but at least 12 pixels.
        // With a height of 164, 10 of 40 lines are visible and the bar is 162 high, so the thumb
        // is 40; at the last top, 30, it starts 122 down and ends with the bar.
        const int thumbH = std::max(12, bar.h * visible / count);
        const int thumbY = bar.y + (bar.h - thumbH) * top / std::max(1, count - visible);
        p.fill({bar.x + 2, thumbY, bar.w - 4, thumbH}, frameGrey);
    }
}

void ListBox::press(int x, int y)
{
    const int visible = std::max(1, (rect.h - 4) / lineHeight);
    const int count = static_cast<int>(items.size());
    // The same condition and the same 13 pixels as in paint, so the bar takes presses just where
    // it is drawn.
    if (count > visible && x >= rect.x + rect.w - 13) {
        // The scroll bar: the upper half pages up, the lower half down.
        const int page = y < rect.y + rect.h / 2 ? -visible : visible;
        // Stops at a full last page: with 25 items, 10 visible and top = 8, paging down gives 15,
        // not 18.
        top = std::clamp(top + page, 0, count - visible);
        window->invalidate();
        return;
    }
    const int line = lineAt(y);
    if (line < 0)
        return;
    selected = line;
    window->invalidate();
    if (onSelect)
        onSelect(line);
}

// Sets the selection from code: unlike press it neither calls onSelect nor invalidates. -1 clears
// the selection; an index out of range is ignored.
void ListBox::select(int index)
{
    if (index < -1 || index >= static_cast<int>(items.size()))
        return;
    selected = index;
    const int visible = std::max(1, (rect.h - 4) / lineHeight);
    // Scrolls just when the line is out of sight, putting it at the top unless that would leave
    // empty lines below. Of 25 items with 10 visible, index 20 gives top = 15. The outer max
    // covers lists shorter than the box.
    if (index >= 0 && (index < top || index >= top + visible))
        top = std::max(0, std::min(index, static_cast<int>(items.size()) - visible));
}

void Button::paint(Painter& p)
{
    p.fill(rect, pressed ? pressedButton : controlColour);
    p.frame(rect, frameGrey);
    p.centred(rect, text.substr(0, 63), accent);
}

void Button::release(int x, int y)
{
    // The button is up again before onClick runs, whatever the handler does. Letting go outside
    // the rectangle cancels the click.
    const bool was = pressed;
    pressed = false;
    window->invalidate();
    if (was && rect.contains(x, y) && onClick)
        onClick();
}

int Trackbar::positionAt(int x, int y) const
{
    // The track stops 6 pixels short of each end, as paint draws it. With w = 112 and a range of 0
    // to 10, a press 56 pixels in gives 50 / 100 and so position 5. The max below keeps a tiny
    // control from dividing by zero.
    const int length = vertical ? rect.h - 12 : rect.w - 12;
    const int along = vertical ? y - rect.y - 6 : x - rect.x - 6;
    const double part = std::clamp(static_cast<double>(along) / std::max(1, length), 0.0, 1.0);
    return minimum + static_cast<int>(std::lround(part * (maximum - minimum)));
}

void Trackbar::setPosition(int p)
{
    // For setting from code: no onMove and no repaint, unlike moveTo.
    position = std::clamp(p, minimum, maximum);
}

void Trackbar::moveTo(int p)
{
    p = std::clamp(p, minimum, maximum);
    // Clamping comes first, so a drag or wheel step past an end compares equal and neither
    // repaints nor calls onMove again.
    if (p == position)
        return;
    position = p;
    window->invalidate();
    if (onMove)
        onMove(p);
}

void Trackbar::drag(int x, int y)
{
    moveTo(positionAt(x, y));
}

void Trackbar::wheel(int steps)
{
    // A vertical bar has its minimum at the top, so positive steps lower the position there and
    // raise it on a horizontal one.
    moveTo(position + (vertical ? -steps : steps));
}

void Trackbar::paint(Painter& p)
{
    p.fill(rect, background);
    // An empty range would divide by zero; the thumb then stands at the start.
    const double part = maximum > minimum ? static_cast<double>(position - minimum) / (maximum - minimum) : 0;
    if (vertical) {
        const int cx = rect.x + rect.w / 2;
        p.fill({cx - 2, rect.y + 6, 4, rect.h - 12}, controlColour);
        const int ty = rect.y + 6 + static_cast<int>(part * (rect.h - 12));
        p.fill({rect.x + 6, ty - 4, rect.w - 12, 8}, textColour);
    }
    else {
        const int cy = rect.y + rect.h / 2;
        p.fill({rect.x + 6, cy - 2, rect.w - 12, 4}, controlColour);
        const int tx = rect.x + 6 + static_cast<int>(part * (rect.w - 12));
        p.fill({rect.x + 6, cy - 2, tx - rect.x - 6, 4}, accent);
        p.fill({tx - 4, rect.y + 3, 8, rect.h - 6}, textColour);
    }
}

Rect Combo::listRect() const
{
    const int lines = std::max<int>(1, static_cast<int>(items.size()));
    // listHeight includes the 24 pixels of the closed box, hence the subtraction. Five items need
    // 5 * 16 + 4 = 84 pixels, and an empty list still gets the height of one line.
    const int h = std::min(listHeight - 24, lines * ListBox::lineHeight + 4);
    return {rect.x, rect.y + 24, rect.w, h};
}

void Combo::paint(Painter& p)
{
    const Rect box{rect.x, rect.y, rect.w, 24};
    p.fill(box, controlColour);
    p.frame(box, frameGrey);
    if (selected >= 0)
        p.line({box.x, box.y, box.w - 16, box.h}, items[static_cast<std::size_t>(selected)], textColour);
    p.centred({box.x + box.w - 18, box.y, 16, box.h}, "\xE2\x96\xBE", textColour);
}

void Combo::press(int, int)
{
    if (window->openCombo() == this) {
        window->openList(nullptr);
    }
    else {
        // onOpen runs before the list opens, so a handler can refill `items` before the list's
        // size is taken from them.
        if (onOpen)
            onOpen();
        window->openList(this);
    }
    window->invalidate();
}

void CheckBox::paint(Painter& p)
{
    p.fill(rect, background);
    const Rect box{rect.x + 2, rect.y + (rect.h - 14) / 2, 14, 14};
    p.fill(box, controlColour);
    p.frame(box, frameGrey);
    if (checked)
        p.fill({box.x + 3, box.y + 3, 8, 8}, accent);
    p.line({rect.x + 18, rect.y, rect.w - 18, rect.h}, text, textColour);
}

void CheckBox::release(int x, int y)
{
    if (!rect.contains(x, y))
        return;
    // Toggled before the handler runs, which gets the new state. A release outside leaves the box
    // as it was.
    checked = !checked;
    window->invalidate();
    if (onClick)
        onClick(checked);
}

void Edit::paint(Painter& p)
{
    p.fill(rect, controlColour);
    p.frame(rect, window->focus() == this ? accent : frameGrey);
    // Automatic horizontal scroll: the end of a long text stays in sight.
    std::string shown = text;
    // Whole characters go from the front until the rest fits. The margin of 10 exceeds the 6 that
    // line keeps, so line adds no ellipsis and the cursor has room after the text.
    while (!shown.empty() && p.textWidth(shown) > rect.w - 10) {
        std::size_t n = 1;
        while (n < shown.size() && (static_cast<unsigned char>(shown[n]) & 0xC0) == 0x80)
            ++n;
        shown.erase(0, n);
    }
    p.line(rect, shown, textColour);
    if (window->focus() == this) {
        // The 4 matches where line starts its text; the two must change together.
        const int cx = rect.x + 4 + static_cast<int>(p.textWidth(shown));
        p.fill({cx, rect.y + 4, 1, rect.h - 8}, textColour);
    }
}

void Edit::press(int, int)
{
    window->setFocus(this);
    window->invalidate();
}

void Edit::key(int code)
{
    // Code 8 is backspace; other codes are ignored here.
    if (code != 8 || text.empty())
        return;
    std::size_t cut = text.size() - 1;
    // Steps back over continuation bytes so that a whole character goes: for C3 A9 the cut moves
    // from A9 to C3 and both bytes are removed.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    window->invalidate();
}

Window::Window(int width, int height)
    : m_width(width), m_height(height), image_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))
{
}

Window::~Window()
{
    cairo_surface_destroy(image_);
}

// The first control with the id, or null. The window keeps ownership.
Control* Window::find(int id) const
{
    for (const auto& c : m_controls)
        if (c->id == id)
            return c.get();
    return nullptr;
}

Rect Window::messageOkRect() const
{
    // Uses the line count stored by showMessage, so presses can be tested without a painter. The
    // box in paintOverlays ends at m_height / 2 + 42 + 18 per line, which leaves 10 pixels below
    // this 28-pixel button.
    return {m_width / 2 - 40, m_height / 2 + 4 + 18 * m_messageLines, 80, 28};
}

void Window::press(int x, int y)
{
    if (!m_message.empty()) {
        // Modal: only OK answers.
        if (messageOkRect().contains(x, y)) {
            m_message.clear();
            invalidate();
        }
        return;
    }
    if (m_openCombo != nullptr) {
        Combo* combo = m_openCombo;
        const Rect list = combo->listRect();
        // Closed before onSelect runs, so a handler may open a list or a message without having it
        // closed again afterwards. A press outside the list just closes it and does not reach the
        // control beneath.
        m_openCombo = nullptr;
        invalidate();
        if (list.contains(x, y)) {
            const int line = (y - list.y - 2) / ListBox::lineHeight;
            if (line >= 0 && line < static_cast<int>(combo->items.size())) {
                combo->selected = line;
                if (combo->onSelect)
                    combo->onSelect(line);
            }
        }
        return;
    }
    Control* hit = nullptr;
    // Backwards, because render paints in list order and the last control lies on top.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->rect.contains(x, y)) {
            hit = it->get();
            break;
        }
    // A press elsewhere takes the focus away; an Edit that is hit takes it in its own press.
    if (m_focus != nullptr && m_focus != hit) {
        m_focus = nullptr;
        invalidate();
    }
    if (hit == nullptr)
        return;
    // Set before the control's press, because a handler called from there may show a message, and
    // showMessage has to find this capture to drop it.
    m_capture = hit;
    hit->press(x, y);
}

void Window::drag(int x, int y)
{
    if (m_capture != nullptr)
        m_capture->drag(x, y);
}

void Window::release(int x, int y)
{
    Control* c = m_capture;
    // Cleared before the call, so a click handler that shows a message does not cancel the control
    // it came from.
    m_capture = nullptr;
    if (c != nullptr)
        c->release(x, y);
}

void Window::loseCapture()
{
    Control* c = m_capture;
    m_capture = nullptr;
    if (c != nullptr)
        c->loseCapture();
}

void Window::wheel(int x, int y, int steps)
{
    if (!m_message.empty() || m_openCombo != nullptr)
        return;
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->rect.contains(x, y)) {
            (*it)->wheel(steps);
            return;
        }
}

void Window::typeText(std::string_view text)
{
    if (m_focus != nullptr) {
        m_focus->typeText(text);
        invalidate();
    }
}

void Window::key(int code)
{
    if (m_focus != nullptr)
        m_focus->key(code);
}

std::vector<std::string> Window::messageLines(Painter& p) const
{
    // Long texts (a folder's path among them) wrap at blanks, or anywhere when one word is too wide.
    std::vector<std::string> lines{""};
    // Made valid first, because the loop below splits at lead bytes and measures each piece with
    // Cairo.
    const std::string text = toWide(m_message);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        const std::string ch = text.substr(i, n);
        i += n;
        // 480 stays under the 500 pixels that centred leaves in the message box, 520 - 16 - 4.
        if (p.textWidth(lines.back() + ch) > 480) {
            // The unfinished word moves to the next line: if "save the prese" is full when "t"
            // comes, the line becomes "save the" and "prese" is carried over, then gets the "t".
            // With no blank, or just one at the start, nothing is carried and the word breaks at
            // this character.
            const std::size_t blank = lines.back().rfind(' ');
            std::string carried;
            if (blank != std::string::npos && blank > 0) {
                carried = lines.back().substr(blank + 1);
                lines.back().resize(blank);
            }
            lines.push_back(carried);
        }
        lines.back() += ch;
    }
    return lines;
}

void Window::showMessage(std::string text)
{
    // The message blocks further presses, so a control held down at this moment is told to let go
    // first.
    loseCapture();
    m_openCombo = nullptr;
    m_message = std::move(text);
    cairo_t* cr = cairo_create(image_);
    Painter p(cr);
    // Counted now because messageOkRect needs it and a press may come before the next render. The
    // context serves for measuring; nothing is drawn.
    m_messageLines = static_cast<int>(messageLines(p).size());
    cairo_destroy(cr);
    invalidate();
}

void Window::paintOverlays(Painter& p)
{
    if (m_openCombo != nullptr) {
        const Rect list = m_openCombo->listRect();
        p.fill(list, controlColour);
        p.frame(list, frameGrey);
        for (std::size_t i = 0; i < m_openCombo->items.size(); ++i) {
            const Rect line{list.x + 1, list.y + 2 + static_cast<int>(i) * ListBox::lineHeight, list.w - 2,
                            ListBox::lineHeight};
            // A line that would stick out of a list cut short by listHeight is not drawn, nor are
            // those after it.
            if (line.y + line.h > list.y + list.h)
                break;
            const bool chosen = static_cast<int>(i) == m_openCombo->selected;
            if (chosen)
                p.fill(line, pressedButton);
            p.line(line, m_openCombo->items[i], chosen ? accent : textColour);
        }
    }
    if (!m_message.empty()) {
        // Darkens the whole image, an open list included, before the box is drawn over it.
        cairo_set_source_rgba(p.context(), 0, 0, 0, 0.55);
        cairo_paint(p.context());
        const std::vector<std::string> lines = messageLines(p);
        const int textHeight = static_cast<int>(lines.size()) * 18;
        const Rect box{m_width / 2 - 260, m_height / 2 - 70, 520, 112 + textHeight};
        p.fill(box, controlColour);
        p.frame(box, accent);
        p.text(box.x + 16, box.y + 12, "Brovane Synth", accent, 14, true);
        for (std::size_t i = 0; i < lines.size(); ++i)
            p.centred({box.x + 8, box.y + 48 + static_cast<int>(i) * 18, box.w - 16, 18}, lines[i], textColour);
        const Rect ok = messageOkRect();
        p.fill(ok, pressedButton);
        p.frame(ok, frameGrey);
        p.centred(ok, "OK", accent);
    }
}

void Window::render()
{
    cairo_t* cr = cairo_create(image_);
    Painter p(cr);
    p.fill({0, 0, m_width, m_height}, background);
    if (paintBackground)
        paintBackground(p);
    for (const auto& c : m_controls) {
        // The clip keeps each control inside its rectangle, and restore lifts it for the next.
        // Combo lists reach beyond their control, which is why they are painted afterwards,
        // unclipped.
        cairo_save(cr);
        cairo_rectangle(cr, c->rect.x, c->rect.y, c->rect.w, c->rect.h);
        cairo_clip(cr);
        c->paint(p);
        cairo_restore(cr);
    }
    paintOverlays(p);
    cairo_destroy(cr);
    // Cairo may hold drawing back; the flush completes it before the pixels are read directly.
    cairo_surface_flush(image_);
    m_dirty = false;
}

bool Window::writePng(const std::string& path)
{
    // Renders first, so the picture shows the present state even if no repaint has happened since
    // the last change.
    render();
    return cairo_surface_write_to_png(image_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace brovane::plugins::view
