/*
 * Reads whole files under a size cap, parses JSON of bounded depth, carries raw byte strings
 * through JSON and keeps a damaged file under a second name. Bounded parsing first measures the
 * depth of the text, then feeds the library's parser events to a builder that keeps the member
 * order; the library's own parse is asked only for the error of a text that failed. Encoding and
 * decoding of raw texts share one walk over a value's keys and strings, and decoding gives back
 * exactly the bytes that encoding took. No state outlives a call.
 */
#include "app/shell/own_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::shell {

namespace {

OwnFile refused(std::string problem)
{
    OwnFile out;
    out.status = OwnFile::Status::refused;
    out.problem = std::move(problem);
    return out;
}

std::string tooLarge(std::uint64_t cap)
{
    return "larger than " + std::to_string(cap) + " bytes, not read";
}

} // namespace

// A missing file gives a default OwnFile, one that is there but cannot be used a refused one with
// the reason. Links are followed, so a dangling link counts as missing.
OwnFile readOwnFile(const std::filesystem::path& file, std::uint64_t cap)
{
    // Looked at before it is opened: opening a FIFO would wait for a writer, and a device may answer forever.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        return refused("not a regular file, not read");
    if (static_cast<std::uint64_t>(info.st_size) > cap)
        return refused(tooLarge(cap));

    // Non-blocking, in case something else was swapped in since the look.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    OwnFile out;
    struct stat opened {};
    // The path may lead to another file by now, so the type is checked again on the descriptor,
    // and the size found here sets the first buffer.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refused("not a regular file, not read");
    }
    // One byte past the cap tells a file that grew since the look.
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(opened.st_size, cap)) + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Kept first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return refused(std::string("cannot be read: ") + std::strerror(error));
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
        // A full buffer means the file outgrew its reported size. With a cap of 100 and a reported
        // size of 10 the buffer goes 11, 22, 44, 88, 101; byte 101 proves the file too large and
        // ends the loop.
        if (done == bytes.size() && done <= cap)
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, cap + 1));
    }
    ::close(fd);
    if (done > cap)
        return refused(tooLarge(cap));
    bytes.resize(done);
    out.status = OwnFile::Status::read;
    out.bytes = std::move(bytes);
    return out;
}

// Counts brackets without checking syntax or matching their kinds; `from` must not lie inside a
// string. With untilValueEnd it stops at the first comma or closer outside the brackets opened
// since `from`: in {"a":[1,2],"b":3} from position 5, the comma in the list is passed at depth 1
// and the one at position 10 becomes the end. When none is met, end keeps its default.
JsonExtent scanJsonExtent(std::string_view text, std::size_t from, bool untilValueEnd)
{
    JsonExtent out;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        }
        else if (c == '[' || c == '{') {
            out.deepest = std::max(out.deepest, ++depth);
        }
        else if (c == ']' || c == '}' || c == ',') {
            if (depth == 0 && untilValueEnd) {
                out.end = i;
                return out;
            }
            // A surplus closer at depth 0 is passed over: lowering the unsigned depth there would
            // wrap it to a huge number.
            if (c != ',' && depth > 0)
                --depth;
        }
    }
    return out;
}

std::size_t jsonTextDepth(std::string_view text)
{
    return scanJsonExtent(text, 0, false).deepest;
}

// Uses its own stack instead of recursion, so a very deep value cannot exhaust the call stack.
// Each entry carries the number of containers above it, and an empty container is a level too:
// with limit 2, the innermost array of [[[]]] has 2 above it, and 3 > 2 answers true.
bool jsonDeeperThan(const nlohmann::ordered_json& value, std::size_t limit)
{
    std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, above] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (above + 1 > limit)
            return true;
        for (const auto& child : *node)
            pending.emplace_back(&child, above + 1);
    }
    return false;
}

namespace {

using OrderedJson = nlohmann::ordered_json;

// Builds an ordered value from the parser's events, with an index of each open object's keys beside it.
class OrderedJsonBuilder {
  public:
    OrderedJson result;

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(OrderedJson::number_integer_t value) { return place(value); }
    bool number_unsigned(OrderedJson::number_unsigned_t value) { return place(value); }
    bool number_float(OrderedJson::number_float_t value, const std::string&) { return place(value); }
    bool string(std::string& value) { return place(std::move(value)); }
    bool binary(OrderedJson::binary_t& value) { return place(OrderedJson::binary(std::move(value))); }
    bool start_object(std::size_t)
    {
        // The object is put in its place while empty and filled there. Its key index is pushed
        // with it and popped in end_object; arrays have none, so m_keys.back() belongs to the
        // innermost open object.
        m_open.push_back(placed(OrderedJson::object()));
        m_keys.emplace_back();
        return true;
    }
    bool key(std::string& name)
    {
        // The cast reaches the vector under ordered_map, whose own insertion searches the members
        // one by one; with the index, an object of many keys does not take quadratic time.
        auto& members =
            static_cast<OrderedJson::object_t::Container&>(m_open.back()->get_ref<OrderedJson::object_t&>());
        // A repeated key keeps its first position and takes the last value: in {"a":1,"b":2,"a":3}
        // the second "a" finds position 0, and 3 overwrites 1 there.
        const auto [at, fresh] = m_keys.back().try_emplace(name, members.size());
        if (fresh)
            members.emplace_back(std::move(name), nullptr);
        // Taken after emplace_back, which may move the members to new storage.
        m_member = &members[at->second].second;
        return true;
    }
    bool end_object()
    {
        m_open.pop_back();
        m_keys.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        m_open.push_back(placed(OrderedJson::array()));
        return true;
    }
    bool end_array()
    {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    std::vector<OrderedJson*> m_open; // the arrays and objects being filled, outermost first
    std::vector<std::unordered_map<std::string, std::size_t>> m_keys; // per open object: key -> member position
    OrderedJson* m_member = nullptr;                                  // the member slot the last key named

    bool place(OrderedJson value)
    {
        placed(std::move(value));
        return true;
    }
    // Where a new value goes: the whole result, the end of the open array, or the member the last key named. A
    // value is never moved after it is placed while it is open: only the innermost open value grows.
    OrderedJson* placed(OrderedJson value)
    {
        if (m_open.empty()) {
            result = std::move(value);
            return &result;
        }
        OrderedJson& parent = *m_open.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<OrderedJson::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *m_member = std::move(value);
        return m_member;
    }
};

// The length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    // Only the second byte's range depends on the lead: ED A0 80 would be a surrogate, and A0 is
    // above the limit of 9F, so the answer is 0. Bytes 80 to C1 and F5 upward cannot lead a
    // sequence.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    }
    else
        return 0;
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

// Takes only the capital digits that rawTextForJson writes; a lower-case one gives -1, which makes
// the decoder refuse the text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An empty answer from `change` leaves the text as it is. The walk goes one call deeper per
// nesting level, so it needs a value of bounded depth.
template <typename Change> void changeTexts(OrderedJson& value, const Change& change)
{
    if (value.is_string()) {
        if (auto changed = change(value.get_ref<const std::string&>()))
            value = std::move(*changed);
    }
    else if (value.is_array()) {
        for (OrderedJson& item : value)
            changeTexts(item, change);
    }
    else if (value.is_object()) {
        auto& members = static_cast<OrderedJson::object_t::Container&>(value.get_ref<OrderedJson::object_t&>());
        // Keys are const inside the members, so changing even one means rebuilding the list, in
        // the same order.
        const bool keysChange = std::any_of(members.begin(), members.end(),
                                            [&](const auto& member) { return change(member.first).has_value(); });
        if (keysChange) {
            OrderedJson::object_t::Container renamed;
            renamed.reserve(members.size());
            for (auto& member : members)
                renamed.emplace_back(change(member.first).value_or(member.first), std::move(member.second));
            members.clear();
            for (auto& member : renamed)
                members.emplace_back(member.first, std::move(member.second));
        }
        for (auto& member : members)
            changeTexts(member.second, change);
    }
}

} // namespace

// A malformed text gives a discarded value, not an exception: parse_error answers false, which
// ends the parse.
OrderedJson parseOrderedJson(std::string_view text)
{
    OrderedJsonBuilder builder;
    if (!OrderedJson::sax_parse(text.begin(), text.end(), &builder))
        return OrderedJson(OrderedJson::value_t::discarded);
    return std::move(builder.result);
}

// The text must hold "{n}"; without it find gives npos and replace throws std::out_of_range.
JsonTooDeepError::JsonTooDeepError()
    : std::runtime_error(
          std::string(kJsonTooDeepText)
              .replace(std::string_view(kJsonTooDeepText).find("{n}"), 3, std::to_string(kOwnJsonDepthLimit)))
{
}

OrderedJson parseBoundedJson(std::string_view text)
{
    // Measured on the text, so a tree that is too deep is never built. The scan does not stop at a
    // syntax error, so a malformed text with too many open brackets is reported as too deep.
    if (jsonTextDepth(text) > kOwnJsonDepthLimit)
        throw JsonTooDeepError();
    OrderedJson value = parseOrderedJson(text);
    if (value.is_discarded()) {
        // The library's own parser says where and why; it stops at the same fault.
        const OrderedJson unused = OrderedJson::parse(text);
        throw OrderedJson::parse_error::create(101, 0, "not JSON", nullptr);
    }
    return value;
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceAt(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// A leading NUL marks an escaped text; valid text without one passes unchanged, percent signs
// included. Bytes 41 FF 25 become NUL and A%FF%25: FF starts no sequence, and a bare % would be
// read as an escape. Text that itself begins with NUL is marked too, or decoding would strip its
// first byte.
std::string rawTextForJson(std::string_view raw)
{
    if (isValidUtf8(raw) && (raw.empty() || raw.front() != '\0'))
        return std::string(raw);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(1, '\0');
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t length = utf8SequenceAt(raw, i);
        if (length == 0 || raw[i] == '%') {
            const auto byte = static_cast<unsigned char>(raw[i]);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            ++i;
            continue;
        }
        out.append(raw.substr(i, length));
        i += length;
    }
    return out;
}

std::optional<std::string> rawTextFromJson(std::string_view text)
{
    if (text.empty() || text.front() != '\0')
        return std::string(text);
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: NUL and "%4" make 3 characters, and with i at 1 the test 3 >=
        // 3 refuses them.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// To be run before writing, since the library's dump throws on invalid UTF-8 by default. Each run
// needs its own decoding: an encoded text begins with NUL, so a second run would escape it again.
void encodeRawTexts(OrderedJson& value)
{
    changeTexts(value, [](const std::string& text) -> std::optional<std::string> {
        if (isValidUtf8(text) && (text.empty() || text.front() != '\0'))
            return std::nullopt;
        return rawTextForJson(text);
    });
}

// A marked text with a broken escape gets nullopt from rawTextFromJson, which changeTexts takes as
// no change, so it stays as it was, marker included.
void decodeRawTexts(OrderedJson& value)
{
    changeTexts(value, [](const std::string& text) -> std::optional<std::string> {
        if (text.empty() || text.front() != '\0')
            return std::nullopt;
        return rawTextFromJson(text);
    });
}

// The new name is the old one with ".bad-" and the local time, then "-2" up to "-99" while names
// are taken. Two hard links share their content, so writing into `file` in place would change the
// kept one too; new content has to replace it, as a rename does.
std::optional<std::filesystem::path> keepFileAside(const std::filesystem::path& file)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n < 100; ++n) {
        std::filesystem::path aside = file;
        aside += std::string(".bad-") + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        std::error_code ec;
        // Links are not followed, so a dangling link counts as taken too.
        if (std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found)
            continue;
        // A second name for the same file: nothing is copied, so a FIFO or a huge file costs nothing, and the
        // damaged file stays where it was should the new one fail to be written.
        std::filesystem::create_hard_link(file, aside, ec);
        if (!ec)
            return aside;
        // Some file systems have no hard links, so a regular file is copied instead; links, FIFOs
        // and devices are not. Without an overwrite option copy_file fails on an existing target,
        // so an earlier kept file survives.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
            ec.clear();
            std::filesystem::copy_file(file, aside, ec);
            if (!ec)
                return aside;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace brovane::shell
