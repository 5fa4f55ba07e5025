/*
 * Maps a song to its own stems folder and converts a stems session to and from the JSON file kept
 * there. The folder name is a digest of the song's path, size and modification time, so looking it
 * up needs the song on disk. Saving builds the JSON text in memory and then hands it over to be
 * written as one file. Loading goes the other way through helpers that throw at the first field
 * they cannot accept, and readStemsSession turns those exceptions into an empty result. The
 * functions share no state beyond the files themselves.
 */
#include "app/stems/stems_session.h"

#include "app/shell/data_folder.h"
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"
#include "app/shell/user_error.h"
#include "platform/file_io.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace brovane::stems {

using Json = nlohmann::ordered_json;

std::filesystem::path stemsRootFolder()
{
    return shell::dataFolderPath() / "Stems";
}

std::string stemsIdentityText(const std::filesystem::path& song)
{
    std::filesystem::path identity = std::filesystem::absolute(song).lexically_normal();
    // A path ending in a slash keeps an empty last component after normalising, so "/a/b/" is cut
    // to "/a/b" and both spellings give one identity. The first test leaves a bare root alone.
    if (identity.has_relative_path() && identity.filename().empty())
        identity = identity.parent_path();
    struct stat info {};
    if (::stat(song.c_str(), &info) != 0)
        throw std::filesystem::filesystem_error("stat", song, std::error_code(errno, std::generic_category()));
    // Worked case before 1970: one nanosecond before the epoch is tv_sec -1 and tv_nsec 999999999,
    // so nanos is -1. The negative branch gives -((1 + 999999) / 1000000) = -1, where plain
    // integer division would give 0.
    const std::int64_t nanos = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // Whole milliseconds, rounded down also before 1970.
    const std::int64_t millis = nanos >= 0 ? nanos / 1000000 : -((-nanos + 999999) / 1000000);
    // A change in any of the three parts leads to a different folder, so an edited song no longer
    // finds the stems made from its earlier content.
    return identity.string() + "|" + std::to_string(static_cast<std::int64_t>(info.st_size)) + "|" +
           std::to_string(millis);
}

std::filesystem::path stemsFolderFor(const std::filesystem::path& song)
{
    const std::string text = stemsIdentityText(song);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The loop below reads 16 digest bytes, so a shorter digest must stop here.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length < 16)
        throw std::runtime_error("SHA-1 failed");
    static const char hex[] = "0123456789abcdef";
    std::string name;
    // Each byte gives two digits, high half first: 63 is 3 * 16 + 15 and becomes "3f".
    for (unsigned int i = 0; i < 16; ++i) {
        name.push_back(hex[digest[i] >> 4]);
        name.push_back(hex[digest[i] & 15]);
    }
    return stemsRootFolder() / name;
}

std::filesystem::path stemsSessionFile(const std::filesystem::path& folder)
{
    return folder / "session.json";
}

Json StemInfo::toJson() const
{
    Json object = Json::object();
    // The kind is stored by member name and fromJson looks it up by that name, so renaming a
    // member makes stored sessions unreadable.
    object["kind"] = std::string(memberName(kind));
    object["label"] = label;
    object["file"] = file;
    object["level"] = level;
    object["quiet"] = quiet;
    return object;
}

StemInfo StemInfo::fromJson(const Json& object)
{
    if (!object.is_object())
        throw Json::type_error::create(302, "a stem is an object", &object);
    StemInfo info;
    // The kind has to be known before the file name is checked, because the expected name is
    // derived from it.
    const auto kind = stemKindFromMember(object.at("kind").get<std::string>());
    if (!kind)
        throw shell::UserError("lloj i panjohur stemi");
    info.kind = *kind;
    info.label = object.at("label").get<std::string>();
    info.file = object.at("file").get<std::string>();
    // The file name is joined to the folder: only the stem's own name may come in, no path.
    if (info.file != stemFileName(info.kind))
        throw shell::UserError("emër i huaj skedari stemi");
    const auto& level = object.at("level");
    if (!level.is_number())
        throw Json::type_error::create(302, "level is no number", &level);
    info.level = level.get<double>();
    // Unlike the other fields, a missing or non-boolean "quiet" does not reject the stem; it reads
    // as false.
    const auto quiet = object.find("quiet");
    info.quiet = quiet != object.end() && quiet->is_boolean() && quiet->get<bool>();
    return info;
}

std::string stemsSessionJson(const StemsSession& session)
{
    Json object = Json::object();
    object["version"] = 1;
    object["source"] = session.source;
    object["rate"] = session.rate;
    object["frames"] = session.frames;
    object["mix"] = session.mix;
    object["seconds"] = session.seconds;
    Json stems = Json::array();
    for (const auto& stem : session.stems)
        stems.push_back(stem.toJson());
    object["stems"] = std::move(stems);
    // Without a scan the "chords" key is left out, which the reader takes as not yet scanned.
    if (session.scan) {
        const ChordScan& scan = *session.scan;
        Json chords = Json::object();
        chords["tempo"] = scan.tempo;
        chords["tuning"] = scan.tuning;
        chords["key"] = scan.key;
        chords["minor"] = scan.minor;
        chords["beats"] = scan.beats;
        chords["downbeat"] = scan.downbeat;
        Json list = Json::array();
        for (const auto& segment : scan.chords)
            list.push_back(segment.toJson());
        chords["list"] = std::move(list);
        object["chords"] = std::move(chords);
    }
    // dump() throws on strings that are not valid UTF-8. In writeStemsSession that happens before
    // the write begins, so a stored file stays as it was.
    return object.dump();
}

void writeStemsSession(const StemsSession& session)
{
    shell::writeFileSafely(stemsSessionFile(session.folder), stemsSessionJson(session));
}

namespace {

double numberOf(const Json& value)
{
    if (!value.is_number())
        throw Json::type_error::create(302, "a number is needed", &value);
    return value.get<double>();
}

ChordScan scanFromJson(const Json& chords)
{
    if (!chords.is_object())
        throw Json::type_error::create(302, "chords is an object", &chords);
    ChordScan scan;
    const auto& list = chords.at("list");
    if (!list.is_array())
        throw Json::type_error::create(302, "list is an array", &list);
    for (const auto& segment : list)
        scan.chords.push_back(ChordSegment::fromJson(segment));
    const auto& beats = chords.at("beats");
    if (!beats.is_array())
        throw Json::type_error::create(302, "beats is an array", &beats);
    for (const auto& beat : beats)
        scan.beats.push_back(numberOf(beat));
    scan.tempo = numberOf(chords.at("tempo"));
    scan.tuning = numberOf(chords.at("tuning"));
    scan.key = truncatedInt(chords.at("key"));
    const auto minor = chords.find("minor");
    scan.minor = minor != chords.end() && minor->is_boolean() && minor->get<bool>();
    const auto downbeat = chords.find("downbeat");
    // A missing or null downbeat becomes -1; a present one must convert, or the whole session is
    // refused.
    scan.downbeat = downbeat == chords.end() || downbeat->is_null() ? -1 : truncatedInt(*downbeat);
    return scan;
}

StemsSession sessionFromJson(const Json& object, const std::filesystem::path& folder)
{
    if (!object.is_object())
        throw Json::type_error::create(302, "a session is an object", &object);
    StemsSession session;
    session.folder = folder;
    const auto& stems = object.at("stems");
    if (!stems.is_array())
        throw Json::type_error::create(302, "stems is an array", &stems);
    for (const auto& stem : stems)
        session.stems.push_back(StemInfo::fromJson(stem));
    // By now fromJson has matched each name to its kind, so these paths stay directly inside the
    // folder.
    for (const auto& stem : session.stems)
        if (!std::filesystem::is_regular_file(folder / stem.file))
            throw shell::UserError("mungon një skedar stemi");
    const auto chords = object.find("chords");
    // An absent or null scan is fine, but a damaged one throws and takes the whole session with
    // it.
    if (chords != object.end() && !chords->is_null())
        session.scan = scanFromJson(*chords);
    session.source = object.at("source").get<std::string>();
    session.rate = truncatedInt(object.at("rate"));
    const double frames = numberOf(object.at("frames"));
    // Written as a negated range so that NaN fails too. The bounds also keep the cast below within
    // 64 bits; a fraction is dropped, 10.7 becoming 10.
    if (!(frames >= 0.0 && frames < 9.0e15))
        throw shell::UserError("\"frames\" është jashtë kufijve");
    session.frames = static_cast<std::int64_t>(frames);
    session.mix = object.at("mix").get<std::string>();
    if (session.mix != mixFileName)
        throw shell::UserError("emër i huaj skedari për miksin");
    session.seconds = numberOf(object.at("seconds"));
    return session;
}

} // namespace

std::optional<StemsSession> readStemsSession(const std::filesystem::path& folder)
{
    // The file lookup sits inside the try as well, since is_regular_file can throw. Callers get
    // the same empty result for a missing session and a damaged one.
    try {
        const auto file = stemsSessionFile(folder);
        if (!std::filesystem::is_regular_file(file))
            return std::nullopt;
        // A few hundred bytes as written; anything far larger or nested deeper than ours is not a session of ours.
        constexpr std::uint64_t sessionFileCap = std::uint64_t{4} << 20;
        // The cap is 4 * 1,048,576 = 4,194,304 bytes and applies while reading, before anything is
        // parsed.
        return sessionFromJson(shell::parseBoundedJson(platform::readRegularFile(file, sessionFileCap)), folder);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace brovane::stems
