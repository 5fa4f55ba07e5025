#pragma once
// Empties a layout that a page fills anew on every change of its state.

class QLayout;

namespace brovane::shell {

// Every widget of the layout (and of its nested layouts) leaves its parent now, so that nothing finds it by its key,
// and is deleted once the event loop runs again: the control whose click rebuilt the layout may be among them.
void clearLayoutLater(QLayout* layout);

} // namespace brovane::shell
