#include "testing/pa4x_template_styles.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/style_content.h"

namespace brovane::testing {

namespace {

ByteVector rebuilt(const formats::ChunkRef& chunk, std::uint16_t id, std::uint8_t version, const ByteVector& body)
{
    return formats::makeStyleChunk(id, version, chunk.flags(), body);
}

ByteVector bodyOf(const formats::ChunkRef& chunk)
{
    return ByteVector(chunk.body().begin(), chunk.body().end());
}

} // namespace

formats::KorfItem templateStyleOf(const StyleFixture& fixture, const TemplateForm& form)
{
    const ByteVector data = fixture.dataPayload();
    const formats::ChunkRef root(data, 0);
    std::vector<formats::ChunkRef> parts = root.children();
    if (form.extraTopChunks < 0)
        parts.pop_back();
    ByteVector topBody;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i < 2) {
            formats::appendBytes(topBody, ByteVector(parts[i].chunkBytes().begin(), parts[i].chunkBytes().end()));
            continue;
        }
        const std::vector<formats::ChunkRef> children = parts[i].children();
        ByteVector elementBody;
        for (std::size_t c = 0; c < children.size(); ++c) {
            if (c > 0) {
                formats::appendBytes(elementBody,
                                     ByteVector(children[c].chunkBytes().begin(), children[c].chunkBytes().end()));
                continue;
            }
            ByteVector header = bodyOf(children[c]);
            if (form.plainTail) {
                // The chord table ends at body[2] + 3; the keyboard writes 17 more bytes there.
                header.resize(std::size_t{header[2]} + 3, 0);
                const ByteVector tail{0x40, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
                formats::appendBytes(header, tail);
            }
            const bool other = form.otherHeaderElement && static_cast<int>(i) - 2 == *form.otherHeaderElement;
            formats::appendBytes(elementBody,
                                 rebuilt(children[c], other ? 0x0100 : children[c].id(), form.headerVersion, header));
        }
        formats::appendBytes(topBody, rebuilt(parts[i], parts[i].id(), parts[i].version(), elementBody));
    }
    if (form.extraTopChunks > 0)
        formats::appendBytes(topBody, formats::makeStyleChunk(0x0300, 0, 0, {}));
    const ByteVector payload = rebuilt(root, root.id(), root.version(), topBody);

    formats::KorfItem item = styleItem(fixture.name, payload, fixture.settingsPayload());
    ByteVector settings = item.entries[1].chunk.toVector();
    settings[0] = static_cast<std::uint8_t>(form.settingsId >> 8);
    settings[1] = static_cast<std::uint8_t>(form.settingsId);
    item.entries[1].chunk = formats::SharedBytes(std::move(settings));
    return item;
}

} // namespace brovane::testing
