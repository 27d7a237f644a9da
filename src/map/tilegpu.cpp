/*
 * Draws treemap tiles with OpenGL from lists of instances, and falls back to a CPU renderer when
 * no usable context or shader program is there. Setting up compiles the programs, allocates the
 * shared state and draws one scrap tile in each look before the renderer is handed out. A paint
 * call then looks its tile up in a cache keyed by tile id, uploads it on first sight, drops
 * entries left undrawn, writes the uniforms and draws. Drawing goes one of two ways: instanced,
 * where overlapping cells are all shaded, or resolved, where an id raster names the cell of a
 * screen pixel so that it is shaded once. Calls that touch GL objects need the same context to be
 * current, and one mutex guards the cache, the switch and the counters.
 */
#include "map/tilegpu.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace quill {

// The GL objects and the tile cache shared by the draws of one renderer. gl_paint_tile holds the
// lock from the lookup to the end of the draw, so helpers that take a state or an entry must not
// lock again: std::mutex is not recursive.
struct GlTileState {
    struct Entry {
        GLuint buffer = 0;
        std::uint32_t count = 0;
        // Frame number of the last draw. gl_paint_tile compares it with the current frame to
        // decide when the entry goes.
        std::uint64_t last_used = 0;
        // Starts at 40 bytes and becomes 48 once the buffer holds records. Instanced drawing
        // passes it on as the attribute stride, so it must change together with the buffer's
        // content.
        GLsizei stride = sizeof(TileInstance);  // bytes per instance in `buffer`
        // The resolved form: the tile's id raster and its instances (as
        // records of three vectors), each as a buffer texture.
        GLuint id_buffer = 0;
        // Doubles as the mark that the resolved form exists: 0 means that resolve_entry has not
        // made it, and the tile is drawn instanced.
        GLuint ids = 0;
        GLuint cells = 0;
        GLint width = 0;  // of the id raster
        GLint height = 0;
        float box[4] = {0, 0, 0, 0};  // as in TileIds
        // Raster texels per tile pixel: the shader multiplies a distance from the box corner by
        // this to get a raster position.
        float texel = 1;
    };
    // One program of resolved drawing, made for one case of the look.
    struct Resolve {
        // 0 means that the program could not be made.
        GLuint program = 0;
        GLint box = -1, texel = -1, size = -1;
    };
    // Mutable so that the counter readers, which take a const state, can lock too.
    mutable std::mutex lock;
    GLuint program = 0;
    // Shared by both ways of drawing. Its attribute arrays are enabled for an instanced draw only
    // and switched off again after it.
    GLuint vao = 0;
    GLuint ubo = 0;
    // Resolved drawing for the Modern style, the Classic style and the
    // Classic style under the pointer light; no program when they could
    // not be set up.
    Resolve resolve_modern, resolve_classic, resolve_lit;
    // Stays 0 when the programs are missing. can_resolve measures both the raster and the records
    // against it.
    GLint max_buffer_texels = 0;
    // The switch behind gl_set_resolve. Turning it off keeps resolved forms already made, but
    // draws go instanced until it is on again.
    bool resolve = true;
    std::unordered_map<std::uint64_t, Entry> cache;
    // Counts new cache entries. Rewriting an entry's buffer as records in resolve_entry does not
    // add to it.
    std::uint64_t uploads = 0;
    std::uint64_t id_passes = 0;
};

namespace {

// The uniform block both stages declare, ahead of each stage's own text.
constexpr const char* kUniformBlock = R"(
layout(std140) uniform U {
    vec4 xform;
    vec4 px;
    vec4 light;
    vec4 light2;
    vec4 shade;
    vec4 sun;
    vec4 hover_a;
    vec4 hover_b;
    vec4 hover_w;
    vec4 grid;
};
)";

// No corner data is stored: vertex numbers 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1),
// which is the order a triangle strip needs. The four attributes advance once per instance, so the
// corners of one cell share them. The locations must match point_attributes.
constexpr const char* kVertexBody = R"(
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 grad;
layout(location = 2) in vec4 color;
layout(location = 3) in uint flags;
out vec2 v_p;
flat out vec4 v_rect;
flat out vec4 v_grad;
flat out vec4 v_color;
flat out uint v_flags;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vec2 p = rect.xy + (rect.zw - rect.xy) * corner;
    gl_Position = vec4(p.x * xform.x + xform.z, p.y * xform.y + xform.w, 0.0, 1.0);
    v_p = p;
    v_rect = rect;
    v_grad = grad;
    v_color = color;
    v_flags = flags;
}
)";

// The shading of one instance at a tile pixel, shared by both ways of
// drawing a tile.
constexpr const char* kShadeFunctions = R"(
bool same_rect(vec4 a, vec4 b) {
    vec4 d = abs(a - b);
    return d.x < 0.01 && d.y < 0.01 && d.z < 0.01 && d.w < 0.01;
}

vec3 soft_shade(vec3 base, vec2 pos, vec2 size, vec2 lpos) {
    if (min(size.x, size.y) < 3.0) return base * 0.75;
    vec2 c1 = size * 0.5;
    vec2 c0 = size * (0.5 + (lpos - 0.5) * 0.5);
    float rr = max(size.x, size.y) * 0.78;
    vec2 d = c1 - c0;
    vec2 q = pos - c0;
    float a = dot(d, d) - rr * rr;
    float b = dot(q, d);
    float t = clamp((b - sqrt(max(b * b - a * dot(q, q), 0.0))) / a, 0.0, 1.0);
    vec3 lite = mix(base, vec3(1.0), 0.38);
    if (t < 0.55) return mix(lite, base, t / 0.55);
    return mix(base, base * 0.42, (t - 0.55) / 0.45);
}

vec3 shoulder(vec3 c) {
    float mx = max(c.r, max(c.g, c.b));
    const float k = 0.82;
    if (mx <= k) return c;
    float t = k + (1.0 - k) * (1.0 - exp(-(mx - k) / (1.0 - k)));
    return c * (t / mx);
}

// Tile pixel p of the instance with rectangle r, slope g, colour base and
// flags, premultiplied by the layer's alpha.
vec4 shade_cell(vec2 p, vec4 r, vec4 g4, vec3 base, uint flags) {
    vec2 k = px.xy;
    float alpha = px.z;
    int options = int(px.w + 0.5);
    vec2 d0 = (p - r.xy) * k;
    vec2 d1 = (r.zw - p) * k;
    if ((flags & 1u) != 0u) return vec4(base * alpha, alpha);
    vec2 size = (r.zw - r.xy) * k;
    float m = min(size.x, size.y);
    float hov = same_rect(r, hover_a) ? hover_w.x : 0.0;
    if (same_rect(r, hover_b)) hov = max(hov, hover_w.y);
    float e = min(min(d0.x, d0.y), min(d1.x, d1.y));
    vec3 col;
#ifndef CLASSIC_ONLY
#ifdef MODERN_ONLY
    {
#else
    if ((options & 8) != 0) {
#endif
        if ((flags & 2u) != 0u) col = base * 0.8;
        else col = soft_shade(base, d0, size, sun.xy);
        if (hov > 0.0) {
            col = col * (1.0 + 0.06 * hov);
            col = mix(col, vec3(1.0), 0.92 * hov * (1.0 - smoothstep(1.0, 2.0, e)) * smoothstep(4.0, 10.0, m));
        }
        if (size.x > 6.0 && size.y > 6.0) col = col * clamp(e, 0.0, 1.0);
        col = clamp(col, 0.0, 1.0);
        return vec4(col * alpha, alpha);
    }
#endif
#ifndef MODERN_ONLY
    vec2 g = vec2(g4.x * p.x + g4.y, g4.z * p.y + g4.w);
    vec3 n = normalize(vec3(-g.x, -g.y, 1.0));
    float cosa = clamp(dot(n, sun.xyz), 0.0, 1.0);
    col = base * shade.z * (shade.x + shade.y * cosa);
#ifndef UNLIT
    if (light.z > 0.001) {
        vec2 dpx = (light.xy - p) * k;
        vec3 lv = normalize(vec3(dpx.x, dpx.y, light2.x));
        float lam = max(dot(n, lv), 0.0);
        float fall = exp(-dot(dpx, dpx) / (light.w * light.w));
        vec3 hv = normalize(lv + vec3(0.0, 0.0, 1.0));
        float s1 = max(dot(n, hv), 0.0);
        float s2 = s1 * s1;
        float s4 = s2 * s2;
        float spec = s4 * s4 * s4 * s2;  // to the 14th power
        float sizef = mix(0.22, 1.0, smoothstep(5.0, 160.0, m));
        float own = mix(0.45, 1.0, hov);
        float amt = light.z * fall * sizef * own;
        vec3 lifted = col * (1.0 + light2.y * amt * lam);
        vec3 sheen = mix(base, vec3(1.0), 0.5) * (light2.z * amt * spec * sizef);
        col = shoulder(lifted) + sheen;
    }
#endif
    if (hov > 0.0) {
        float edge = 1.0 - smoothstep(0.0, 1.6, e);
        col = col * (1.0 + 0.07 * hov) + 0.03 * hov;
        col = mix(col, vec3(1.0), 0.38 * hov * edge * smoothstep(4.0, 10.0, m));
    }
    if ((options & 1) != 0) {
        float b = smoothstep(3.0, 12.0, m);
        float tl = 1.0 - smoothstep(0.0, 1.5, min(d0.x, d0.y));
        float br = 1.0 - smoothstep(0.0, 1.8, min(d1.x, d1.y));
        col = col * (1.0 - 0.24 * br * b) + 0.06 * tl * b;
    }
    if ((options & 2) != 0) {
        if (d0.x < 1.0 || d0.y < 1.0) col = grid.rgb;
    }
    col = clamp(col, 0.0, 1.0);
    return vec4(col * alpha, alpha);
#endif
}
)";

// The instanced draw: every instance shades the pixels it covers.
constexpr const char* kFragmentMain = R"(
in vec2 v_p;
flat in vec4 v_rect;
flat in vec4 v_grad;
flat in vec4 v_color;
flat in uint v_flags;
out vec4 frag;

void main() {
    frag = shade_cell(v_p, v_rect, v_grad, v_color.rgb, v_flags);
}
)";

// Resolved drawing: one rectangle over the tile. Each screen pixel finds
// its instance among those of the four texels of the id raster around it
// (the last drawn of them whose rectangle holds the pixel, else the nearest
// texel's) and shades it exactly as the instanced draw would.
constexpr const char* kResolveVertex = R"(
uniform vec4 box;
out vec2 v_p;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vec2 p = box.xy + (box.zw - box.xy) * corner;
    gl_Position = vec4(p.x * xform.x + xform.z, p.y * xform.y + xform.w, 0.0, 1.0);
    v_p = p;
}
)";

// Ids count from 1, and 0 marks an empty texel, so instance n sits at texel (id - 1) * 3 of
// `cells`. The max(c, 1u) keeps that index from going below zero. A higher id was drawn later,
// which is why "c1 > id" picks the topmost cell. Example on one axis with box.x 0 and texel 1:
// v_p.x = 2.3 gives t = 1.8, so texels 1 and 2 are tried, and the nearest one is floor(2.3) = 2.
constexpr const char* kResolveMain = R"(
uniform usamplerBuffer ids;    // the id raster, rows one after another
uniform usamplerBuffer cells;  // per instance: rect, slope, (colour, flags)
uniform vec4 box;
uniform float texel;
uniform ivec2 size;            // of the id raster
in vec2 v_p;
out vec4 frag;

uint id_at(ivec2 t) { return texelFetch(ids, t.y * size.x + t.x).r; }

vec4 cell(uint id, int part) { return uintBitsToFloat(texelFetch(cells, int(id - 1u) * 3 + part)); }

bool holds(vec4 r) { return v_p.x >= r.x && v_p.y >= r.y && v_p.x < r.z && v_p.y < r.w; }

void main() {
    ivec2 last = size - 1;
    vec2 t = (v_p - box.xy) * texel - 0.5;
    ivec2 a = clamp(ivec2(floor(t)), ivec2(0), last);
    ivec2 b = min(a + 1, last);
    uint c0 = id_at(a);
    uint c1 = id_at(ivec2(b.x, a.y));
    uint c2 = id_at(ivec2(a.x, b.y));
    uint c3 = id_at(b);
    vec4 r0 = cell(max(c0, 1u), 0);
    vec4 r1 = cell(max(c1, 1u), 0);
    vec4 r2 = cell(max(c2, 1u), 0);
    vec4 r3 = cell(max(c3, 1u), 0);
    // The last drawn of the candidates that hold the pixel.
    uint id = 0u;
    vec4 r = vec4(0.0);
    if (c0 != 0u && holds(r0)) { id = c0; r = r0; }
    if (c1 > id && holds(r1)) { id = c1; r = r1; }
    if (c2 > id && holds(r2)) { id = c2; r = r2; }
    if (c3 > id && holds(r3)) { id = c3; r = r3; }
    if (id == 0u) {
        // None: a cell thinner than a texel, or the tile's edge; the
        // nearest texel decides.
        ivec2 n = clamp(ivec2(floor(t + 0.5)), ivec2(0), last);
        bool right = n.x != a.x, down = n.y != a.y;
        id = right ? (down ? c3 : c1) : (down ? c2 : c0);
        r = right ? (down ? r3 : r1) : (down ? r2 : r0);
    }
    if (id == 0u) discard;
    uvec4 cf = texelFetch(cells, int(id - 1u) * 3 + 2);
    vec3 base = vec3(float(cf.x & 255u), float((cf.x >> 8) & 255u), float((cf.x >> 16) & 255u)) / 255.0;
    frag = shade_cell(v_p, r, cell(id, 1), base, cf.y);
}
)";

// Reads the log of a shader or a program as one trimmed text. It must run before the object is
// deleted, and it gives a stock sentence when the driver has nothing to say, so an error text is
// never empty.
std::string info_log(GLuint object, bool program) {
    GLint len = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
    // GL counts the closing null in the length it reports and may report 0; at least one byte is
    // kept so that there is a buffer to write to.
    std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
    GLsizei got = 0;
    if (program) glGetProgramInfoLog(object, len, &got, log.data());
    else glGetShaderInfoLog(object, len, &got, log.data());
    // `got` leaves out the closing null, so this cuts it off.
    log.resize(static_cast<std::size_t>(std::max(got, 0)));
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == ' ')) log.pop_back();
    if (log.empty()) log = program ? "the program did not link" : "the shader did not compile";
    return log;
}

// The first lines of the shader texts for desktop OpenGL or ES.
std::string_view shader_header(bool es) {
    return es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
}

GLuint compile(GLenum type, std::string_view body, std::string& error) {
    // The #version line has to come before any other code in GLSL, so the header is put in front
    // here and the bodies must not bring their own.
    const std::string text = std::string(shader_header(false)) + std::string(body);
    GLuint shader = glCreateShader(type);
    // Points into `text`, which has to live until glShaderSource has copied it.
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log goes with the shader, so it is read first. `error` is left alone on success.
        error = info_log(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The return after the switch serves a value outside the enumerators; with no default case, the
// compiler can still warn about an enumerator that was left out.
std::string_view renderer_short_name(TileRendererKind kind) {
    switch (kind) {
        case TileRendererKind::OpenGl: return "OpenGL";
        case TileRendererKind::None: return "CPU";
    }
    return "CPU";
}

std::optional<std::string> gl_version_problem(int major, int minor, bool es) {
    const bool ok = es ? major >= 3 : (major == 3 && minor >= 3) || major >= 4;
    if (ok) return std::nullopt;
    return fmt::format("needs OpenGL 3.3 or ES 3.0, have {}.{}", major, minor);
}

// The text is built once, on the first call, and kept in a static string, so the view handed out
// stays valid until the program ends.
std::string_view tile_vertex_shader() {
    static const std::string text = std::string(kUniformBlock) + kVertexBody;
    return text;
}
std::string_view tile_fragment_shader() {
    // None of the shading's macros is defined here, so this one program holds both styles and
    // picks between them at run time from the option bits in px.w.
    static const std::string text = std::string(kUniformBlock) + kShadeFunctions + kFragmentMain;
    return text;
}

std::string fallback_line(std::string_view reason) {
    return fmt::format("treemap: OpenGL tile shader unavailable ({}); drawing on the CPU\n", reason);
}

namespace {

// Compiles and links a program of two shader bodies; 0 and the error text
// on failure.
GLuint link_program(std::string_view vertex_body, std::string_view fragment_body, std::string& error) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_body, error);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_body, error);
    if (!fs) {
        // The vertex shader already exists at this point and would be left behind by a bare
        // return.
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // A linked program keeps its own code, so the shaders can go whether or not linking worked. A
    // shader that is still attached would only be marked for deletion, hence the detaching first.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!linked) {
        error = info_log(program, true);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Binds a program's uniform block "U" to binding point 0.
bool bind_uniform_block(GLuint program) {
    const GLuint block = glGetUniformBlockIndex(program, "U");
    if (block == GL_INVALID_INDEX) return false;
    // Binding point 0 is where gl_paint_tile attaches the uniform buffer; the two numbers must
    // agree.
    glUniformBlockBinding(program, block, 0);
    return true;
}

// One program of resolved drawing, its shading cut down by `defines`.
GlTileState::Resolve make_resolve(std::string_view defines) {
    std::string error;
    const std::string vs = std::string(kUniformBlock) + kResolveVertex;
    // The defines come before the shading functions, since the #ifdefs there read them. compile
    // still puts the version line ahead of everything.
    const std::string fs = std::string(defines) + kUniformBlock + kShadeFunctions + kResolveMain;
    GlTileState::Resolve r;
    const GLuint program = link_program(vs, fs, error);
    // A failure is told by program 0 alone; the error text is dropped, because instanced drawing
    // takes over without it.
    if (!program) return r;
    if (!bind_uniform_block(program)) {
        glDeleteProgram(program);
        return r;
    }
    r.program = program;
    r.box = glGetUniformLocation(program, "box");
    r.texel = glGetUniformLocation(program, "texel");
    r.size = glGetUniformLocation(program, "size");
    // glUniform1i writes to the program in use, so this one is made current for a moment and the
    // caller's is put back.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    // Sampler values are texture unit numbers. draw_resolved binds the id raster to unit 0 and the
    // records to unit 1; the values stay with the program, so they are set just once.
    glUniform1i(glGetUniformLocation(program, "ids"), 0);
    glUniform1i(glGetUniformLocation(program, "cells"), 1);
    glUseProgram(static_cast<GLuint>(previous));
    return r;
}

// The programs of resolved drawing. Without them every tile is drawn
// instanced, every frame.
void set_up_resolve(GlTileState& state) {
    // The order matters: Modern, Classic without the light, Classic with it, as stored below.
    GlTileState::Resolve made[3] = {make_resolve("#define MODERN_ONLY\n"),
                                    make_resolve("#define CLASSIC_ONLY\n#define UNLIT\n"),
                                    make_resolve("#define CLASSIC_ONLY\n")};
    // All three or none. Other code tests resolve_modern alone and takes that to mean that the
    // other two exist as well.
    if (!made[0].program || !made[1].program || !made[2].program) {
        for (auto& r : made)
            if (r.program) glDeleteProgram(r.program);
        return;
    }
    state.resolve_modern = made[0];
    state.resolve_classic = made[1];
    state.resolve_lit = made[2];
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &state.max_buffer_texels);
}

}  // namespace

// On failure the state is null and `error` says why; on success the state is set. Missing resolved
// programs do not count as a failure. The context must be current.
GlSetup create_gl_tiles(std::string_view vertex_body, std::string_view fragment_body) {
    GlSetup out;
    const int version = epoxy_gl_version();
    // epoxy gives the version as ten times the major number plus the minor one: 33 splits into 3
    // and 3, and 46 into 4 and 6.
    if (auto problem = gl_version_problem(version / 10, version % 10, !epoxy_is_desktop_gl())) {
        out.error = *problem;
        return out;
    }
    const GLuint program = link_program(vertex_body, fragment_body, out.error);
    if (!program) return out;
    if (!bind_uniform_block(program)) {
        out.error = "no uniform block";
        glDeleteProgram(program);
        return out;
    }
    auto state = std::make_shared<GlTileState>();
    state->program = program;
    glGenVertexArrays(1, &state->vao);
    glGenBuffers(1, &state->ubo);
    GLint previous = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previous);
    glBindBuffer(GL_UNIFORM_BUFFER, state->ubo);
    // Allocated once at full size and without content; each draw then overwrites it with
    // glBufferSubData, which cannot grow a buffer.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(TileUniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(previous));
    set_up_resolve(*state);
    out.state = std::move(state);
    return out;
}

namespace {

// Lets go of an entry's resolved form.
void free_resolved(GlTileState::Entry& e) {
    // The instance buffer stays, so the tile can still be drawn instanced after this. Setting the
    // names to 0 also lets resolve_entry build the form anew.
    if (e.ids) glDeleteTextures(1, &e.ids);
    if (e.cells) glDeleteTextures(1, &e.cells);
    if (e.id_buffer) glDeleteBuffers(1, &e.id_buffer);
    e.ids = e.cells = e.id_buffer = 0;
}

void free_entry(GlTileState::Entry& e) {
    // The textures go before the instance buffer, as `cells` is a view of that buffer. The entry
    // is reset so that no deleted name stays in it.
    free_resolved(e);
    glDeleteBuffers(1, &e.buffer);
    e = GlTileState::Entry{};
}

// Deletes a tile's cache entry; the lock is held.
void forget(GlTileState& state, std::uint64_t tile_id) {
    if (auto it = state.cache.find(tile_id); it != state.cache.end()) {
        free_entry(it->second);
        state.cache.erase(it);
    }
}

// Draws one instance with every program the map will use, into the
// window's framebuffer (scissored to one pixel and at alpha 0, so the blend
// leaves it as it was) or, without one, into a scrap framebuffer: a driver
// that compiles shaders on first use for each target does it now, not when
// the first map is waited for.
void warm_up(GlTileState& state) {
    GLint prev_fb = 0, prev_vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prev_fb);
    glGetIntegerv(GL_VIEWPORT, prev_vp);
    const GLboolean blend = glIsEnabled(GL_BLEND), scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLuint fb = 0, rb = 0;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A context without a window surface has no complete default framebuffer; a 4 by 4
    // renderbuffer then stands in for it.
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    }
    glViewport(0, 0, 4, 4);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    TileDraw d;
    TileInstance one{};
    one.rect[2] = one.rect[3] = 4;
    d.instances = std::make_shared<const std::vector<TileInstance>>(1, one);
    if (auto ids = raster_tile_ids(*d.instances)) d.ids = std::make_shared<const TileIds>(std::move(*ids));
    // An id of its own for the scrap tile. All three draws share it, so the instance is uploaded
    // once.
    d.tile_id = ~std::uint64_t{0};
    d.uniforms.px[0] = d.uniforms.px[1] = 1;
    // Maps the 4 by 4 cell onto the whole viewport: 0 * 0.5 - 1 = -1 and 4 * 0.5 - 1 = 1.
    d.uniforms.xform[0] = d.uniforms.xform[1] = 0.5f;
    d.uniforms.xform[2] = d.uniforms.xform[3] = -1;
    // Resolved: Modern, Classic and Classic under the pointer light; or
    // instanced where tiles cannot be resolved.
    if (!gl_resolves(state)) d.ids.reset();
    // These three settings lead resolve_for to each of its programs in turn. The light level is
    // raised last, because it would turn the plain Classic draw into the lit one.
    d.uniforms.px[3] = kOptionModern;
    gl_paint_tile(state, d);
    d.uniforms.px[3] = kOptionBevel + kOptionGrid;
    gl_paint_tile(state, d);
    d.uniforms.light[2] = 1;
    gl_paint_tile(state, d);
    // Waits until the driver has carried out the draws, so that their cost falls here and not on
    // the first real frame.
    glFinish();
    {
        // Locked only now, since gl_paint_tile takes the same lock itself. The counters go back to
        // 0 so that they count real tiles alone.
        std::lock_guard guard(state.lock);
        forget(state, d.tile_id);
        state.uploads = 0;
        state.id_passes = 0;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prev_fb));
    if (fb) {
        glDeleteFramebuffers(1, &fb);
        glDeleteRenderbuffers(1, &rb);
    }
    glViewport(prev_vp[0], prev_vp[1], prev_vp[2], prev_vp[3]);
    if (blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    else glDisable(GL_SCISSOR_TEST);
}

}  // namespace

TileRenderer TileRenderer::create(bool gl_context) {
    return create_with(gl_context, tile_vertex_shader(), tile_fragment_shader());
}

// Tries the GPU and gives the CPU renderer in three cases: the environment variable is set, there
// is no context, or the setup fails. Only the last one writes a line to stderr.
TileRenderer TileRenderer::create_with(bool gl_context, std::string_view vertex_body, std::string_view fragment_body) {
    // Being set is enough, whatever the value: getenv gives null only for a variable that does not
    // exist.
    if (std::getenv("VORNIK_CPU_TREEMAP")) return none();
    if (!gl_context) return none();
    GlSetup setup = create_gl_tiles(vertex_body, fragment_body);
    if (!setup.state) {
        const std::string line = fallback_line(setup.error);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        return none();
    }
    warm_up(*setup.state);
    TileRenderer r;
    r.kind = TileRendererKind::OpenGl;
    r.gl = std::move(setup.state);
    return r;
}

namespace {

// Where the instance data goes, through the vertex array bound: the
// instance layout at `stride` bytes an instance.
void point_attributes(GLsizei stride) {
    // The offsets follow the instance's fields: rectangle at 0, slope at 16, colour at 32 and
    // flags at 36, which makes 40 bytes. They hold for records too, because the padding comes
    // last.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(16));
    glEnableVertexAttribArray(2);
    // Normalised, so a byte of 255 arrives as 1.0. The resolved shader does the same by dividing
    // by 255.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(32));
    glEnableVertexAttribArray(3);
    glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(36));
    for (GLuint a = 0; a < 4; ++a) glVertexAttribDivisor(a, 1);
}

// Undoes point_attributes. The resolved draw uses the same vertex array and reads no attributes,
// so none may stay enabled and point at a buffer that has since been deleted.
void unpoint_attributes() {
    for (GLuint a = 0; a < 4; ++a) {
        glVertexAttribDivisor(a, 0);
        glDisableVertexAttribArray(a);
    }
}

// Instances as records of three vectors of four words, so that resolved
// drawing reads a rectangle at once: the instance itself (40 bytes, the
// same offsets) and 8 bytes of padding.
constexpr GLsizei kRecordBytes = 48;

}  // namespace

// Rounds up to blocks of 256 bytes, three at least, then steps past block counts that are a power
// of two or a multiple of 256. So 0 bytes give 768; 1024 bytes are 4 blocks, become 5 and give
// 1280; 65536 bytes are 256 blocks, become 257 and give 65792.
std::size_t texture_buffer_bytes(std::size_t bytes) {
    std::size_t blocks = std::max<std::size_t>((bytes + 255) / 256, 3);
    while ((blocks & 255) == 0 || std::has_single_bit(blocks)) ++blocks;
    return blocks * 256;
}

namespace {

// Fills `buffer` with the instances, at `stride` bytes each. Records for
// resolved drawing go into a buffer of texture_buffer_bytes, the rest of
// it unused.
void upload_instances(GLuint buffer, const std::vector<TileInstance>& instances, GLsizei stride) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (stride == static_cast<GLsizei>(sizeof(TileInstance))) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(TileInstance)),
                     instances.data(), GL_STATIC_DRAW);
    } else {
        const std::size_t used = instances.size() * static_cast<std::size_t>(stride);
        // The vector starts out zeroed, so the padding of each record and the unused tail are zero
        // as well.
        std::vector<std::byte> records(texture_buffer_bytes(used));
        for (std::size_t i = 0; i < instances.size(); ++i)
            std::memcpy(records.data() + i * static_cast<std::size_t>(stride), &instances[i], sizeof(TileInstance));
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(records.size()), records.data(), GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Whether this tile can have a resolved form: the programs exist, the switch is on, the raster has
// exactly width times height ids, and both buffers fit the driver's limit. A record takes three
// texels of 16 bytes, so a limit of 65536 texels allows 21845 instances. The sums are done in
// doubles, where they cannot wrap.
bool can_resolve(const GlTileState& state, const TileIds& ids, std::size_t count) {
    const double texels = static_cast<double>(state.max_buffer_texels);
    return state.resolve_modern.program && state.resolve && ids.width > 0 && ids.height > 0 &&
           ids.ids.size() == static_cast<std::size_t>(ids.width) * ids.height &&
           static_cast<double>(ids.ids.size()) <= texels && static_cast<double>(count) * 3 <= texels;
}

// Makes an entry's resolved form: its instances as records, the id raster
// and a buffer texture over each.
void resolve_entry(GlTileState& state, GlTileState::Entry& e, const std::vector<TileInstance>& instances,
                   const TileIds& ids) {
    // Does nothing when the form exists already, so it can be called on each draw. The count must
    // match, because the raster's ids index the instances uploaded earlier.
    if (e.ids || instances.size() != e.count || !can_resolve(state, ids, instances.size())) return;
    // An entry first uploaded without a raster is still packed at 40 bytes. The shader steps by
    // three texels of 16 bytes, so the buffer is rewritten before `cells` is laid over it.
    if (e.stride != kRecordBytes) {
        upload_instances(e.buffer, instances, kRecordBytes);
        e.stride = kRecordBytes;
    }
    GLint prev_unit = 0;
    // The active unit is saved and put back, since the binding below is done on unit 1.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &prev_unit);
    glActiveTexture(GL_TEXTURE1);
    glGenBuffers(1, &e.id_buffer);
    glBindBuffer(GL_TEXTURE_BUFFER, e.id_buffer);
    const std::size_t bytes = texture_buffer_bytes(ids.ids.size() * sizeof(std::uint32_t));
    // Allocates the padded size first and then fills only the part in use; passing the padded size
    // along with the ids would read past their end.
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(ids.ids.size() * sizeof(std::uint32_t)),
                    ids.ids.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    glGenTextures(1, &e.ids);
    glBindTexture(GL_TEXTURE_BUFFER, e.ids);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, e.id_buffer);
    glGenTextures(1, &e.cells);
    glBindTexture(GL_TEXTURE_BUFFER, e.cells);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, e.buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(static_cast<GLenum>(prev_unit));
    e.width = static_cast<GLint>(ids.width);
    e.height = static_cast<GLint>(ids.height);
    for (int i = 0; i < 4; ++i) e.box[i] = ids.box[i];
    e.texel = ids.texel;
    ++state.id_passes;
}

// The shaders give colours already multiplied by alpha, so the source factor is one. White at
// alpha 0.5 over black gives 0.5 + 0 * 0.5 = 0.5. Alpha builds up towards 1: 0.5 over 0.5 gives
// 0.5 * 0.5 + 0.5 = 0.75. A source of alpha 0 changes nothing, which warm_up relies on.
void blend_premultiplied() {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
}

// The resolved program for a draw's look: Modern, or Classic with or
// without the pointer light.
const GlTileState::Resolve& resolve_for(const GlTileState& state, const TileUniforms& u) {
    // The option bits travel as a float in the uniforms; adding 0.5 rounds to the nearest integer
    // before the bit test, as the shader does.
    if (static_cast<int>(u.px[3] + 0.5f) & static_cast<int>(kOptionModern)) return state.resolve_modern;
    // The same threshold as in the shading code, so the program without the light is chosen just
    // where the light's branch would not run.
    return u.light[2] > 0.001f ? state.resolve_lit : state.resolve_classic;
}

// One rectangle over the tile, shaded from its id raster.
void draw_resolved(const GlTileState::Resolve& program, GLuint vao, const GlTileState::Entry& e) {
    GLint prev_unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &prev_unit);
    glUseProgram(program.program);
    glUniform4fv(program.box, 1, e.box);
    glUniform1f(program.texel, e.texel);
    glUniform2i(program.size, e.width, e.height);
    glActiveTexture(GL_TEXTURE0);
    // The buffer texture that the caller had on unit 0 is remembered and bound again at the end;
    // unit 1 is left with none.
    GLint prev_buffer_tex = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &prev_buffer_tex);
    glBindTexture(GL_TEXTURE_BUFFER, e.ids);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_BUFFER, e.cells);
    // A core profile needs a vertex array bound for any draw, even one that makes its four corners
    // from vertex numbers alone.
    glBindVertexArray(vao);
    blend_premultiplied();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, static_cast<GLuint>(prev_buffer_tex));
    glActiveTexture(static_cast<GLenum>(prev_unit));
}

// Every instance drawn and shaded where it lies.
void draw_instanced(const GlTileState& state, const GlTileState::Entry& e) {
    glUseProgram(state.program);
    glBindVertexArray(state.vao);
    glBindBuffer(GL_ARRAY_BUFFER, e.buffer);
    // Works for packed instances and for records alike, so a tile can go back to this path after
    // it was resolved.
    point_attributes(e.stride);
    blend_premultiplied();
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(e.count));
    unpoint_attributes();
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

// Draws one tile; the caller sets viewport and framebuffer. Instances are needed only while the
// tile is not in the cache: later draws with the same id use the uploaded copy, so changed content
// needs a new id. Blending is left on, and the program and buffer bindings are left at 0.
void gl_paint_tile(GlTileState& state, const TileDraw& draw) {
    std::lock_guard guard(state.lock);
    auto it = state.cache.find(draw.tile_id);
    if (it == state.cache.end() && draw.instances && !draw.instances->empty()) {
        GlTileState::Entry e;
        glGenBuffers(1, &e.buffer);
        // A tile that will be resolved gets its instances as records at once.
        if (draw.ids && can_resolve(state, *draw.ids, draw.instances->size())) e.stride = kRecordBytes;
        upload_instances(e.buffer, *draw.instances, e.stride);
        e.count = static_cast<std::uint32_t>(draw.instances->size());
        e.last_used = draw.frame;
        ++state.uploads;
        it = state.cache.emplace(draw.tile_id, e).first;
    }
    // Drops other tiles not drawn for more than two frames. One last used in frame 10 survives
    // frames 11 and 12 and goes in frame 13. The tile at hand is spared here, as its last_used is
    // only brought up to date below.
    for (auto c = state.cache.begin(); c != state.cache.end();) {
        if (c->first != draw.tile_id && c->second.last_used + 2 < draw.frame) {
            free_entry(c->second);
            c = state.cache.erase(c);
        } else {
            ++c;
        }
    }
    it = state.cache.find(draw.tile_id);
    // Not cached and no instances to upload: there is nothing to draw.
    if (it == state.cache.end()) return;
    GlTileState::Entry& e = it->second;
    e.last_used = draw.frame;
    // Also covers a tile that was uploaded before its raster came along.
    if (draw.ids && draw.instances) resolve_entry(state, e, *draw.instances, *draw.ids);

    glBindBuffer(GL_UNIFORM_BUFFER, state.ubo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(TileUniforms), &draw.uniforms);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, state.ubo);
    // A draw without a raster goes instanced even if the resolved form exists.
    if (e.ids && state.resolve && draw.ids) draw_resolved(resolve_for(state, draw.uniforms), state.vao, e);
    else draw_instanced(state, e);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(0);
}

// Testing one program is enough, because set_up_resolve stores all three or none.
bool gl_resolves(const GlTileState& state) { return state.resolve_modern.program != 0; }

void gl_set_resolve(GlTileState& state, bool on) {
    std::lock_guard guard(state.lock);
    state.resolve = on;
}

std::uint64_t gl_id_passes(const GlTileState& state) {
    std::lock_guard guard(state.lock);
    return state.id_passes;
}

// The sizes as the driver reports them, padding included: a raster of 100 by 100 ids needs 40000
// bytes and takes 157 blocks, 40192 bytes. A tile that is unknown or not resolved gives the
// default result. It asks GL, so the context must be current.
GlBufferBytes gl_buffer_bytes(const GlTileState& state, std::uint64_t tile_id) {
    std::lock_guard guard(state.lock);
    GlBufferBytes out;
    const auto it = state.cache.find(tile_id);
    if (it == state.cache.end() || !it->second.ids) return out;
    auto size_of = [](GLuint buffer) {
        GLint previous = 0, size = 0;
        // The caller's array buffer binding is put back after the query.
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
        return static_cast<std::size_t>(size);
    };
    out.ids = size_of(it->second.id_buffer);
    out.records = size_of(it->second.buffer);
    return out;
}

std::uint64_t gl_uploads(const GlTileState& state) {
    std::lock_guard guard(state.lock);
    return state.uploads;
}

}  // namespace quill
