#pragma once
// The plug-ins' own small window toolkit: controls painted with cairo into one image, found by their ids, driven
// by pointer presses and releases, with a combo list and a message box drawn as overlays over the window. The same
// window paints headless (into a PNG) or inside a host's X11 window (X11Embed).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace brovane::plugins::view {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Text as the window shows it: valid UTF-8 stays, each invalid byte becomes U+FFFD.
std::string toWide(std::string_view text);

// Drawing on one cairo context, in DejaVu Sans.
class Painter {
  public:
    explicit Painter(cairo_t* cr) : cr_(cr) {}
    void fill(const Rect& r, Colour c);
    void frame(const Rect& r, Colour c);
    // Left-aligned text with its top at y.
    void text(int x, int y, std::string_view text, Colour c, double size = 13, bool bold = false);
    // One line centred both ways in r, cut with "…" when too wide.
    void centred(const Rect& r, std::string_view text, Colour c, double size = 13);
    // One line from the left of r, cut with "…" when too wide, vertically centred.
    void line(const Rect& r, std::string_view text, Colour c, double size = 13);
    double textWidth(std::string_view text, double size = 13);
    cairo_t* context() const { return cr_; }

  private:
    void font(double size, bool bold);
    std::string fit(std::string_view text, double width, double size);
    cairo_t* cr_;
};

// The colours of the controls.
inline constexpr Colour background{24, 27, 32};
inline constexpr Colour controlColour{34, 38, 45};
inline constexpr Colour textColour{232, 234, 237};
inline constexpr Colour labelColour{154, 160, 170};
inline constexpr Colour accent{224, 160, 48};
inline constexpr Colour pressedButton{60, 66, 76};
inline constexpr Colour frameGrey{128, 128, 128};

class Window;

class Control {
  public:
    Control(int id, Rect rect) : id(id), rect(rect) {}
    virtual ~Control() = default;
    virtual void paint(Painter& p) = 0;
    // Coordinates inside the window; the control under a press gets the capture until the release.
    virtual void press(int, int) {}
    virtual void drag(int, int) {}
    virtual void release(int, int) {}
    virtual void loseCapture() {}
    // The wheel turned under the pointer: positive steps away from the user.
    virtual void wheel(int) {}
    virtual void typeText(std::string_view) {}
    virtual void key(int) {}
    int id;
    Rect rect;
    Window* window = nullptr;
};

class ListBox : public Control {
  public:
    using Control::Control;
    void paint(Painter& p) override;
    void press(int x, int y) override;
    // A selection outside the items is ignored.
    void select(int index);
    void clear()
    {
        items.clear();
        selected = -1;
    }
    int lineAt(int y) const;
    std::vector<std::string> items;
    int selected = -1;
    int top = 0;                       // the first visible line
    std::function<void(int)> onSelect; // the user chose a line
    static constexpr int lineHeight = 16;
};

class Button : public Control {
  public:
    Button(int id, Rect rect, std::string text) : Control(id, rect), text(std::move(text)) {}
    void paint(Painter& p) override;
    void press(int, int) override { pressed = true; }
    void release(int x, int y) override;
    void loseCapture() override { pressed = false; }
    std::string text;
    bool pressed = false;
    std::function<void()> onClick;
};

class Trackbar : public Control {
  public:
    Trackbar(int id, Rect rect, int minimum, int maximum, bool vertical)
        : Control(id, rect), minimum(minimum), maximum(maximum), vertical(vertical)
    {
    }
    void paint(Painter& p) override;
    void press(int x, int y) override { drag(x, y); }
    void drag(int x, int y) override;
    // One position per step, so that every position is reachable however short the slider: up raises a vertical
    // slider's value (a lower position), right a horizontal one's.
    void wheel(int steps) override;
    // Set by the program: no notification.
    void setPosition(int p);
    int positionAt(int x, int y) const;
    // Moved by the user: notifies.
    void moveTo(int p);
    int minimum, maximum;
    bool vertical;
    int position = 0;
    std::function<void(int)> onMove;
};

class Combo : public Control {
  public:
    Combo(int id, Rect rect, int listHeight) : Control(id, rect), listHeight(listHeight) {}
    void paint(Painter& p) override;
    void press(int x, int y) override;
    // A selection outside the items clears it.
    void select(int index) { selected = index >= 0 && index < static_cast<int>(items.size()) ? index : -1; }
    Rect listRect() const;
    std::vector<std::string> items;
    int selected = -1;
    int listHeight;
    std::function<void()> onOpen;
    std::function<void(int)> onSelect;
};

class CheckBox : public Control {
  public:
    CheckBox(int id, Rect rect, std::string text) : Control(id, rect), text(std::move(text)) {}
    void paint(Painter& p) override;
    void release(int x, int y) override;
    std::string text;
    bool checked = false;
    std::function<void(bool)> onClick;
};

class Edit : public Control {
  public:
    Edit(int id, Rect rect, std::string text) : Control(id, rect), text(std::move(text)) {}
    void paint(Painter& p) override;
    void press(int, int) override;
    void typeText(std::string_view t) override { text += toWide(t); }
    void key(int code) override; // 8: backspace
    std::string text;
};

// A field the owner paints and whose presses it handles (the keyboard, the pads).
class Custom : public Control {
  public:
    using Control::Control;
    void paint(Painter& p) override
    {
        if (onPaint)
            onPaint(p);
    }
    void press(int x, int y) override
    {
        if (onPress)
            onPress(x - rect.x, y - rect.y);
    }
    void release(int, int) override
    {
        if (onRelease)
            onRelease();
    }
    void loseCapture() override { release(0, 0); }
    std::function<void(Painter&)> onPaint;
    std::function<void(int, int)> onPress; // inside the field's own area
    std::function<void()> onRelease;
};

class Window {
  public:
    Window(int width, int height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    template <class C, class... A> C& add(A&&... args)
    {
        auto control = std::make_unique<C>(std::forward<A>(args)...);
        control->window = this;
        C& ref = *control;
        m_controls.push_back(std::move(control));
        return ref;
    }
    // The control of that id, or null; the unnamed controls have id 0.
    Control* find(int id) const;
    template <class C> C* findAs(int id) const { return dynamic_cast<C*>(find(id)); }

    // Pointer and key input, in window coordinates.
    void press(int x, int y);
    void drag(int x, int y);
    void release(int x, int y);
    // The capture went (the pointer was grabbed away, the window closes).
    void loseCapture();
    void wheel(int x, int y, int steps);
    void typeText(std::string_view text);
    void key(int code);

    // The modal message box over the window: "Brovane Synth" and "OK".
    void showMessage(std::string text);
    const std::string& message() const { return m_message; }
    Rect messageOkRect() const;
    // The combo whose list is open, or null.
    Combo* openCombo() const { return m_openCombo; }
    void openList(Combo* combo) { m_openCombo = combo; }
    Control* focus() const { return m_focus; }
    void setFocus(Control* c) { m_focus = c; }

    // Paints into the window's image; a repaint is asked for by invalidate and done by the owner of the image.
    void render();
    void invalidate() { m_dirty = true; }
    bool dirty() const { return m_dirty; }
    cairo_surface_t* image() const { return image_; }
    bool writePng(const std::string& path);
    int width() const { return m_width; }
    int height() const { return m_height; }

    std::function<void(Painter&)> paintBackground;
    std::function<void()> onChange; // something asks for a repaint

  private:
    void paintOverlays(Painter& p);
    std::vector<std::string> messageLines(Painter& p) const;
    int m_width, m_height;
    cairo_surface_t* image_;
    std::vector<std::unique_ptr<Control>> m_controls;
    Control* m_capture = nullptr;
    Control* m_focus = nullptr;
    Combo* m_openCombo = nullptr;
    std::string m_message;
    int m_messageLines = 1; // as last painted
    bool m_dirty = true;
};

} // namespace brovane::plugins::view
