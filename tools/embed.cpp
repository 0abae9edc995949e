// Build tool: turns the front end's build folder, the logo and scripts into C++ sources.
//   embed assets <folder> <out.cpp>   every file as one brotli stream, with script hashes
//   embed logo <logo.png> <out.cpp>   the logo's bytes and the 32 x 32 window icon
//   embed text <file> <out.cpp> <namespace> <function>   the file's bytes as they are, returned
//                                     by `std::string_view <namespace>::<function>()`
#include "splash/splash_picture.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(fs::path const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string compress(std::string const& input, BrotliEncoderMode mode)
{
    std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, input.size(),
            reinterpret_cast<std::uint8_t const*>(input.data()), &size,
            reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string script_hash(std::string const& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
    base64.resize(static_cast<std::size_t>(written));
    return "'sha256-" + base64 + "'";
}

// The text of every inline script of an HTML page (a <script> without a src attribute), as
// a content security policy hashes it: the exact characters between the tags.
std::vector<std::string> inline_scripts(std::string const& html)
{
    auto lower = html;
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> scripts;
    for (std::size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at)) {
        auto open_end = lower.find('>', at);
        if (open_end == std::string::npos)
            break;
        auto close = lower.find("</script", open_end);
        if (close == std::string::npos)
            break;
        auto tag = lower.substr(at, open_end - at);
        if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos
            && tag.find("\nsrc=") == std::string::npos)
            scripts.push_back(html.substr(open_end + 1, close - open_end - 1));
        at = close;
    }
    return scripts;
}

std::string cpp_string(std::string const& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Symbols `name` and `name`_end around the bytes of `file`, placed in read-only data.
std::string incbin_block(std::string const& name, fs::path const& file)
{
    // The path becomes an assembler string inside a C++ string literal.
    std::string path = fs::absolute(file).string();
    std::string escaped;
    for (char c : path) {
        if (c == '"' || c == '\\')
            escaped += "\\\\\\";
        escaped += c;
    }
    std::ostringstream out;
    out << "__asm__(\".section .rodata\\n.balign 16\\n.globl " << name << "\\n.hidden " << name
        << "\\n" << name << ":\\n.incbin \\\"" << escaped << "\\\"\\n.globl " << name
        << "_end\\n.hidden " << name << "_end\\n" << name << "_end:\\n.previous\\n\");\n"
        << "extern \"C\" std::uint8_t const " << name << "[];\n"
        << "extern \"C\" std::uint8_t const " << name << "_end[];\n";
    return out.str();
}

BrotliEncoderMode mode_for(fs::path const& path)
{
    auto extension = path.extension().string();
    if (extension == ".ttf" || extension == ".otf" || extension == ".woff" || extension == ".woff2")
        return BROTLI_MODE_FONT;
    if (extension == ".html" || extension == ".js" || extension == ".css" || extension == ".json" ||
        extension == ".txt" || extension == ".svg")
        return BROTLI_MODE_TEXT;
    return BROTLI_MODE_GENERIC;
}

int pack_assets(fs::path const& folder, fs::path const& output)
{
    std::vector<fs::path> files;
    for (auto const& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    auto blobs = output.parent_path() / (output.stem().string() + "_blobs");
    fs::create_directories(blobs);

    std::ostringstream code;
    code << "// Generated by tools/embed.cpp from " << folder.string() << ". Do not edit.\n"
         << "#include \"config/embedded_assets.h\"\n\n#include <cstdint>\n\n";
    std::ostringstream table;
    std::size_t index = 0;
    for (auto const& file : files) {
        auto bytes = read_file(file);
        auto hash = script_hash(bytes);
        // A blob is compressed again only when its source changed: the tool runs on every build.
        auto blob = blobs / (std::to_string(index) + ".br");
        auto stamp = blobs / (std::to_string(index) + ".source");
        if (!fs::exists(blob) || !fs::exists(stamp) || read_file(stamp) != hash) {
            write_file(blob, compress(bytes, mode_for(file)));
            write_file(stamp, hash);
        }
        auto name = "varno_asset_" + std::to_string(index);
        // The source's hash is written into the code so that the object is rebuilt when the
        // included blob changes.
        code << "// " << hash << "\n" << incbin_block(name, blob);
        auto path = "/" + fs::relative(file, folder).generic_string();
        table << "    table.assets.emplace(" << cpp_string(path) << ", std::span<std::uint8_t const>("
              << name << ", " << name << "_end));\n";
        auto extension = file.extension().string();
        if (extension == ".js" || extension == ".mjs")
            table << "    table.global_script_hashes.emplace_back(" << cpp_string(hash) << ");\n";
        if (extension == ".html") {
            for (auto const& script : inline_scripts(bytes))
                table << "    table.page_script_hashes[" << cpp_string(path) << "].emplace_back("
                      << cpp_string(script_hash(script)) << ");\n";
        }
        ++index;
    }
    code << "\nnamespace varno::config {\n\nEmbeddedAssetTable build_embedded_asset_table()\n{\n"
         << "    EmbeddedAssetTable table;\n"
         << table.str() << "    return table;\n}\n\n}\n";
    // Unchanged code is not rewritten, so nothing is recompiled.
    if (!fs::exists(output) || read_file(output) != code.str())
        write_file(output, code.str());
    return 0;
}

int embed_logo(fs::path const& logo, fs::path const& output)
{
    auto bytes = read_file(logo);
    auto frame = varno::splash::decode_logo(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    if (!frame || frame->width != frame->height) {
        std::cerr << "embed: " << logo << " is not a square RGB or RGBA PNG\n";
        return 1;
    }
    auto icon = varno::splash::scale_nearest(*frame, 32);

    std::ostringstream code;
    code << "// Generated by tools/embed.cpp from " << logo.filename().string() << ". Do not edit.\n"
         << "#include \"config/app_context.h\"\n#include \"splash/splash_picture.h\"\n\n#include <cstdint>\n\n"
         << incbin_block("varno_logo_png", logo)
         << "\nnamespace {\n\nalignas(16) std::uint8_t const window_icon[] = {";
    for (std::size_t i = 0; i < icon.pixels.size(); ++i)
        code << (i % 24 == 0 ? "\n    " : " ") << unsigned(icon.pixels[i]) << ",";
    code << "\n};\n\n}\n\n"
         << "std::span<std::uint8_t const> varno::splash::splash_logo_png()\n{\n"
         << "    return { varno_logo_png, varno_logo_png_end };\n}\n\n"
         << "varno::config::Image varno::config::default_window_icon()\n{\n"
         << "    return { 32, 32, std::span<std::uint8_t const>(window_icon, sizeof window_icon) };\n}\n";
    write_file(output, code.str());
    return 0;
}

int embed_text(fs::path const& file, fs::path const& output, std::string const& space, std::string const& function)
{
    auto bytes = read_file(file);
    auto const name = "varno_text_" + function;
    std::ostringstream code;
    // The file's hash is written into the code so that the object is rebuilt when the file changes.
    code << "// Generated by tools/embed.cpp from " << file.filename().string() << ". Do not edit.\n"
         << "// " << script_hash(bytes) << "\n#include <cstdint>\n#include <string_view>\n\n"
         << incbin_block(name, file) << "\nnamespace " << space << " {\n\nstd::string_view " << function << "();\n\n"
         << "std::string_view " << function << "()\n{\n"
         << "    return { reinterpret_cast<char const*>(" << name << "), static_cast<std::size_t>(" << name << "_end - "
         << name << ") };\n}\n\n}\n";
    if (!fs::exists(output) || read_file(output) != code.str())
        write_file(output, code.str());
    return 0;
}

}

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "assets")
            return pack_assets(argv[2], argv[3]);
        if (argc == 4 && std::string(argv[1]) == "logo")
            return embed_logo(argv[2], argv[3]);
        if (argc == 6 && std::string(argv[1]) == "text")
            return embed_text(argv[2], argv[3], argv[4], argv[5]);
    } catch (std::exception const& e) {
        std::cerr << "embed: " << e.what() << '\n';
        return 1;
    }
    std::cerr << "usage: embed assets <folder> <out.cpp> | embed logo <logo.png> <out.cpp>"
                 " | embed text <file> <out.cpp> <namespace> <function>\n";
    return 2;
}
