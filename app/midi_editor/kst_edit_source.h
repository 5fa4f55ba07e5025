// A Pa5X style handed to the MIDI editor: its path in the KST, its archive bytes and what they read as, whether it
// may change, and where new bytes go (the host stages them and keeps its own undo of them).
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_style.h"

#include <functional>
#include <memory>
#include <string>

namespace brovane::midi_editor {

class KstEditSource {
  public:
    using Store = std::function<void(const formats::SharedBytes&)>;

    KstEditSource(std::string fileKey, formats::SharedBytes bytes, bool readOnly, Store store);

    const std::string& fileKey() const { return m_fileKey; }
    const formats::SharedBytes& bytes() const { return m_bytes; }
    const formats::KstStyle& style() const { return *m_style; }
    bool readOnly() const { return m_readOnly; }
    // Keeps the bytes, reads the style from them again and hands them to the host.
    void store(formats::SharedBytes bytes);

  private:
    std::string m_fileKey;
    formats::SharedBytes m_bytes;
    std::shared_ptr<const formats::KstStyle> m_style;
    bool m_readOnly = false;
    Store m_store;
};

} // namespace brovane::midi_editor
