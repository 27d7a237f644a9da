/*
 * Sorts names into categories by extension and builds the kind texts from the result. Lists
 * written as plain text are split once into a table indexed by extension length, and category_of
 * lower-cases a name before it searches there. A few names are decided before the table is asked.
 * The media kinds use short lists of their own, so they can disagree with the category.
 */
#include "scan/categories.hpp"

#include "base/path.hpp"
#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "scan/scan.hpp"

namespace quill {

namespace {

struct CategoryList {
    FileCategory category;
    // Lower case, because lookups compare bytes with an already lower-cased extension. A doubled
    // blank would add an empty entry.
    std::string_view extensions;  // separated by single blanks
};

// Lists are searched in this order, so an extension entered in two of them would take the category
// of the earlier one.
constexpr CategoryList kCategoryLists[] = {
    {FileCategory::Audio, "mp3 wav aac ogg oga m4a wma aif ape mid amr dsf flac opus aiff alac midi"},
    {FileCategory::Video, "mp4 mkv mov avi wmv m4v mpg flv mts 3gp vob ogv r3d ts webm mpeg m2ts rmvb braw"},
    {FileCategory::Image,
     "jpg png gif bmp tif svg ico psd raw cr2 cr3 nef arw dng orf rw2 raf exr hdr jxl jpeg tiff webp heic heif avif"},
    {FileCategory::AiModel,
     "pth npz npy mar pkl pt h5 pb gguf ggml ckpt onnx lora nemo keras tflite engine joblib mlmodel llamafile "
     "safetensors"},
    {FileCategory::Archive, "zip rar tar tgz bz2 zst lz4 cab arj 7z gz xz lzma z"},
    {FileCategory::Document,
     "pdf doc xls ppt odt ods odp rtf txt csv key one pst ost msg eml md docx xlsx pptx epub mobi pages numbers"},
    {FileCategory::Source,
     "c h m o rs cc cs kt py js go rb sh pl cpp hpp pyc mjs tsx jsx php ps1 bat lua sql yml xml css obj pdb jar whl "
     "java json yaml toml html scss rlib swift scala ipynb rmeta class"},
    {FileCategory::Program, "a exe dll msi sys app apk deb rpm lib com scr so appx msix dylib"},
    {FileCategory::DiskImage, "iso vhd vdi dmg img wim esd vhdx vmdk qcow2 avhdx"},
};

// The length of "safetensors". A longer extension in the lists needs a higher number here, or
// build_table would index past the end of the array.
constexpr std::size_t kLongestExtension = 11;

struct Entry {
    std::string_view ext;
    FileCategory category;
};

// The table grouped by extension length, so a lookup compares only texts of
// the right length.
using ByLength = std::array<std::vector<Entry>, kLongestExtension + 1>;

// Cuts each list at its blanks: from "mp3 wav" it files "mp3" under length 3, drops four
// characters and goes on with "wav". The entries are views into the string literals above, so they
// stay valid for the whole run.
ByLength build_table() {
    ByLength table;
    for (const CategoryList& list : kCategoryLists) {
        std::string_view rest = list.extensions;
        while (!rest.empty()) {
            std::size_t blank = rest.find(' ');
            // For the last word `blank` is npos, and substr then takes all that remains.
            std::string_view ext = rest.substr(0, blank);
            table[ext.size()].push_back({ext, list.category});
            if (blank == std::string_view::npos) break;
            rest.remove_prefix(blank + 1);
        }
    }
    return table;
}

// Built on the first call; the language makes that initialisation happen once even when several
// threads arrive together, and afterwards the table is only read.
const ByLength& category_table() {
    static const ByLength table = build_table();
    return table;
}

std::optional<FileCategory> listed_category(std::string_view ext) {
    // Must come before the indexing below, since the array ends at this length.
    if (ext.size() > kLongestExtension) return std::nullopt;
    for (const Entry& e : category_table()[ext.size()]) {
        if (e.ext == ext) return e.category;
    }
    return std::nullopt;
}

// Pure ASCII is converted byte by byte without ICU. Other text goes through full Unicode mapping,
// which can change the length: "ß" becomes "SS".
std::string unicode_upper(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    std::string valid = utf8_lossy(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "i" into a dotted capital.
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

FileCategory category_of(std::string_view name) {
    // This string must outlive `ext`, which is a view into it. The call is qualified because the
    // variable hides the function's name.
    const std::string lower = quill::lower(name);
    const std::string_view ext = extension(lower);
    if (ext.empty()) return FileCategory::Other;
    // "bin" is in none of the lists, so the rest of the name decides: "pytorch_model-1.bin" is an
    // AI model, while "firmware.bin" falls through to Other.
    if (ext == "bin") {
        std::string_view n = lower;
        if (n.starts_with("pytorch_model") || n.starts_with("model") || n.find("weights") != std::string_view::npos)
            return FileCategory::AiModel;
    }
    // The system's memory files would otherwise count as programs.
    if (lower == "pagefile.sys" || lower == "swapfile.sys" || lower == "hiberfil.sys") return FileCategory::Other;
    return listed_category(ext).value_or(FileCategory::Other);
}

std::string_view category_word(FileCategory c) {
    switch (c) {
        case FileCategory::Audio: return "audio";
        case FileCategory::Video: return "video";
        case FileCategory::Image: return "image";
        case FileCategory::AiModel: return "AI model";
        case FileCategory::Archive: return "archive";
        case FileCategory::Document: return "document";
        case FileCategory::Source: return "source";
        case FileCategory::Program: return "program";
        case FileCategory::DiskImage: return "disk image";
        case FileCategory::Other: return "file";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new category is not handled.
    return "file";
}

std::string_view category_label(FileCategory c) {
    switch (c) {
        case FileCategory::Audio: return "\U0001F3B5 Audio";
        case FileCategory::Video: return "\U0001F3AC Video";
        case FileCategory::Image: return "\U0001F5BC Images";
        case FileCategory::AiModel: return "\U0001F52E AI models";
        case FileCategory::Archive: return "\U0001F4E6 Archives";
        case FileCategory::Document: return "\U0001F4C4 Documents";
        case FileCategory::Source: return "\U0001F4BB Code";
        case FileCategory::Program: return "\u2699 Programs";
        case FileCategory::DiskImage: return "\U0001F4BF Disk images";
        case FileCategory::Other: return "Other";
    }
    return "Other";
}

std::string kind_name(std::string_view name, bool is_dir) {
    // Tested first, so a folder called "photos.jpg" is still a "Folder".
    if (is_dir) return "Folder";
    const std::string_view ext = extension(name);
    if (ext.empty()) return "File";
    std::string out = unicode_upper(ext);
    out.push_back(' ');
    // The category comes from the whole name, not the extension alone: "model.bin" gives "BIN AI
    // model", and an unlisted "notes.xyz" gives "XYZ file".
    out.append(category_word(category_of(name)));
    return out;
}

// Narrower than the Video and Audio categories: "vob" gives none here. "mxf" is the reverse case,
// a video here but Other in category_of.
std::optional<MediaKind> media_kind(std::string_view name) {
    const std::string_view ext = extension(name);
    // No entry below is longer than four characters, so longer extensions are turned away before
    // the copy is made.
    if (ext.empty() || ext.size() > 4) return std::nullopt;
    const std::string e = lower(ext);
    static constexpr std::string_view kVideo[] = {"mp4", "m4v", "mov", "mkv", "avi", "wmv",  "mpg",
                                                  "mts", "3gp", "flv", "mxf", "webm", "mpeg", "m2ts"};
    static constexpr std::string_view kAudio[] = {"mp3", "wav", "m4a", "aac",  "ogg",  "oga",
                                                  "wma", "aif", "flac", "opus", "aiff", "alac"};
    for (std::string_view v : kVideo) {
        if (e == v) return MediaKind::Video;
    }
    for (std::string_view a : kAudio) {
        if (e == a) return MediaKind::Audio;
    }
    if (e == "pdf") return MediaKind::Pdf;
    return std::nullopt;
}

}  // namespace quill
