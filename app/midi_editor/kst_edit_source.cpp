#include "app/midi_editor/kst_edit_source.h"

namespace brovane::midi_editor {

KstEditSource::KstEditSource(std::string fileKey, formats::SharedBytes bytes, bool readOnly, Store store)
    : m_fileKey(std::move(fileKey)), m_bytes(std::move(bytes)),
      m_style(std::make_shared<formats::KstStyle>(formats::readKstStyle(m_fileKey, m_bytes))), m_readOnly(readOnly),
      m_store(std::move(store))
{
}

void KstEditSource::store(formats::SharedBytes bytes)
{
    m_style = std::make_shared<formats::KstStyle>(formats::readKstStyle(m_fileKey, bytes));
    m_bytes = std::move(bytes);
    if (m_store)
        m_store(m_bytes);
}

} // namespace brovane::midi_editor
