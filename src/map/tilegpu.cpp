#include "map/tilegpu.hpp"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace quill {

struct GlTileState {
    struct Entry {
        GLuint buffer = 0;
        std::uint32_t count = 0;
        std::uint64_t last_used = 0;
    };
    mutable std::mutex lock;
    GLuint program = 0;
    GLuint vao = 0;
    GLuint ubo = 0;
    std::unordered_map<std::uint64_t, Entry> cache;
    std::uint64_t uploads = 0;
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

constexpr const char* kFragmentBody = R"(
in vec2 v_p;
flat in vec4 v_rect;
flat in vec4 v_grad;
flat in vec4 v_color;
flat in uint v_flags;
out vec4 frag;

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

void main() {
    vec2 k = px.xy;
    float alpha = px.z;
    int options = int(px.w + 0.5);
    vec3 base = v_color.rgb;
    vec2 d0 = (v_p - v_rect.xy) * k;
    vec2 d1 = (v_rect.zw - v_p) * k;
    if ((v_flags & 1u) != 0u) {
        frag = vec4(base * alpha, alpha);
        return;
    }
    vec2 size = (v_rect.zw - v_rect.xy) * k;
    float m = min(size.x, size.y);
    float hov = same_rect(v_rect, hover_a) ? hover_w.x : 0.0;
    if (same_rect(v_rect, hover_b)) hov = max(hov, hover_w.y);
    float e = min(min(d0.x, d0.y), min(d1.x, d1.y));
    vec3 col;
    if ((options & 8) != 0) {
        if ((v_flags & 2u) != 0u) col = base * 0.8;
        else col = soft_shade(base, d0, size, sun.xy);
        if (hov > 0.0) {
            col = col * (1.0 + 0.06 * hov);
            col = mix(col, vec3(1.0), 0.92 * hov * (1.0 - smoothstep(1.0, 2.0, e)) * smoothstep(4.0, 10.0, m));
        }
        if (size.x > 6.0 && size.y > 6.0) col = col * clamp(e, 0.0, 1.0);
        col = clamp(col, 0.0, 1.0);
        frag = vec4(col * alpha, alpha);
        return;
    }
    vec2 g = vec2(v_grad.x * v_p.x + v_grad.y, v_grad.z * v_p.y + v_grad.w);
    vec3 n = normalize(vec3(-g.x, -g.y, 1.0));
    float cosa = clamp(dot(n, sun.xyz), 0.0, 1.0);
    col = base * shade.z * (shade.x + shade.y * cosa);
    if (light.z > 0.001) {
        vec2 dpx = (light.xy - v_p) * k;
        vec3 lv = normalize(vec3(dpx.x, dpx.y, light2.x));
        float lam = max(dot(n, lv), 0.0);
        float fall = exp(-dot(dpx, dpx) / (light.w * light.w));
        vec3 hv = normalize(lv + vec3(0.0, 0.0, 1.0));
        float spec = pow(max(dot(n, hv), 0.0), 14.0);
        float sizef = mix(0.22, 1.0, smoothstep(5.0, 160.0, m));
        float own = mix(0.45, 1.0, hov);
        float amt = light.z * fall * sizef * own;
        vec3 lifted = col * (1.0 + light2.y * amt * lam);
        vec3 sheen = mix(base, vec3(1.0), 0.5) * (light2.z * amt * spec * sizef);
        col = shoulder(lifted) + sheen;
    }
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
    frag = vec4(col * alpha, alpha);
}
)";

std::string info_log(GLuint object, bool program) {
    GLint len = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
    GLsizei got = 0;
    if (program) glGetProgramInfoLog(object, len, &got, log.data());
    else glGetShaderInfoLog(object, len, &got, log.data());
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
    const std::string text = std::string(shader_header(false)) + std::string(body);
    GLuint shader = glCreateShader(type);
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = info_log(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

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

std::string_view tile_vertex_shader() {
    static const std::string text = std::string(kUniformBlock) + kVertexBody;
    return text;
}
std::string_view tile_fragment_shader() {
    static const std::string text = std::string(kUniformBlock) + kFragmentBody;
    return text;
}

std::string fallback_line(std::string_view reason) {
    return fmt::format("treemap: OpenGL tile shader unavailable ({}); drawing on the CPU\n", reason);
}

GlSetup create_gl_tiles(std::string_view vertex_body, std::string_view fragment_body) {
    GlSetup out;
    const int version = epoxy_gl_version();
    if (auto problem = gl_version_problem(version / 10, version % 10, !epoxy_is_desktop_gl())) {
        out.error = *problem;
        return out;
    }
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_body, out.error);
    if (!vs) return out;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_body, out.error);
    if (!fs) {
        glDeleteShader(vs);
        return out;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!linked) {
        out.error = info_log(program, true);
        glDeleteProgram(program);
        return out;
    }
    const GLuint block = glGetUniformBlockIndex(program, "U");
    if (block == GL_INVALID_INDEX) {
        out.error = "no uniform block";
        glDeleteProgram(program);
        return out;
    }
    glUniformBlockBinding(program, block, 0);
    auto state = std::make_shared<GlTileState>();
    state->program = program;
    glGenVertexArrays(1, &state->vao);
    glGenBuffers(1, &state->ubo);
    GLint previous = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previous);
    glBindBuffer(GL_UNIFORM_BUFFER, state->ubo);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(TileUniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(previous));
    out.state = std::move(state);
    return out;
}

namespace {

// Draws one instance into a scrap framebuffer, so that a driver compiling
// shaders on first use does it now, not when the first map is waited for.
void warm_up(GlTileState& state) {
    GLint prev_fb = 0, prev_vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prev_fb);
    glGetIntegerv(GL_VIEWPORT, prev_vp);
    const GLboolean blend = glIsEnabled(GL_BLEND), scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glViewport(0, 0, 4, 4);
    glDisable(GL_SCISSOR_TEST);
    TileDraw d;
    TileInstance one{};
    one.rect[2] = one.rect[3] = 4;
    d.instances = std::make_shared<const std::vector<TileInstance>>(1, one);
    d.tile_id = ~std::uint64_t{0};
    for (int i = 0; i < 4; ++i) d.uniforms.px[i] = 1;
    d.uniforms.xform[0] = d.uniforms.xform[1] = 0.5f;
    d.uniforms.xform[2] = d.uniforms.xform[3] = -1;
    d.uniforms.px[3] = 8;
    gl_paint_tile(state, d);
    d.uniforms.px[3] = 3;
    gl_paint_tile(state, d);
    glFinish();
    {
        std::lock_guard guard(state.lock);
        if (auto it = state.cache.find(d.tile_id); it != state.cache.end()) {
            glDeleteBuffers(1, &it->second.buffer);
            state.cache.erase(it);
        }
        state.uploads = 0;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prev_fb));
    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &rb);
    glViewport(prev_vp[0], prev_vp[1], prev_vp[2], prev_vp[3]);
    if (blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

}  // namespace

TileRenderer TileRenderer::create(bool gl_context) {
    return create_with(gl_context, tile_vertex_shader(), tile_fragment_shader());
}

TileRenderer TileRenderer::create_with(bool gl_context, std::string_view vertex_body, std::string_view fragment_body) {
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

void gl_paint_tile(GlTileState& state, const TileDraw& draw) {
    std::lock_guard guard(state.lock);
    auto it = state.cache.find(draw.tile_id);
    if (it == state.cache.end() && draw.instances && !draw.instances->empty()) {
        GlTileState::Entry e;
        glGenBuffers(1, &e.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, e.buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(draw.instances->size() * sizeof(TileInstance)),
                     draw.instances->data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        e.count = static_cast<std::uint32_t>(draw.instances->size());
        e.last_used = draw.frame;
        ++state.uploads;
        it = state.cache.emplace(draw.tile_id, e).first;
    }
    for (auto c = state.cache.begin(); c != state.cache.end();) {
        if (c->first != draw.tile_id && c->second.last_used + 2 < draw.frame) {
            glDeleteBuffers(1, &c->second.buffer);
            c = state.cache.erase(c);
        } else {
            ++c;
        }
    }
    it = state.cache.find(draw.tile_id);
    if (it == state.cache.end()) return;
    it->second.last_used = draw.frame;

    glUseProgram(state.program);
    glBindBuffer(GL_UNIFORM_BUFFER, state.ubo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(TileUniforms), &draw.uniforms);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, state.ubo);
    glBindVertexArray(state.vao);
    glBindBuffer(GL_ARRAY_BUFFER, it->second.buffer);
    constexpr GLsizei stride = sizeof(TileInstance);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(32));
    glEnableVertexAttribArray(3);
    glVertexAttribIPointer(3, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(36));
    for (GLuint a = 0; a < 4; ++a) glVertexAttribDivisor(a, 1);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(it->second.count));
    for (GLuint a = 0; a < 4; ++a) {
        glVertexAttribDivisor(a, 0);
        glDisableVertexAttribArray(a);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(0);
}

std::uint64_t gl_uploads(const GlTileState& state) {
    std::lock_guard guard(state.lock);
    return state.uploads;
}

}  // namespace quill
