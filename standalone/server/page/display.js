// The viewer's picture: frames of half floats drawn with WebGL2 through a
// display transform of the viewer's own (view, exposure, gamma, channels,
// what shows under transparency), which never touches the effect. The
// samples stay as they came, in the working space, so the pixel probe reads
// the numbers the render writes; the sRGB view takes them from the working
// space to the display.
"use strict";

// Every half float as a float, for the probe.
const HALF_TO_FLOAT = (() => {
  const table = new Float32Array(65536);
  for (let h = 0; h < 65536; ++h) {
    const sign = h & 0x8000 ? -1 : 1;
    const exponent = (h >> 10) & 0x1f;
    const mantissa = h & 0x3ff;
    let v;
    if (exponent === 0) v = mantissa * 2 ** -24;
    else if (exponent === 31) v = mantissa ? NaN : Infinity;
    else v = (1 + mantissa / 1024) * 2 ** (exponent - 15);
    table[h] = sign * v;
  }
  return table;
})();

// A frame as the server sends it: RGBA half floats, rows from the top.
class HalfFrame {
  constructor(width, height, samples, associated) {
    this.width = width;
    this.height = height;
    this.samples = samples;  // Uint16Array, 4 per pixel
    this.associated = associated;
  }

  static async fromResponse(response) {
    const width = Number(response.headers.get("X-Velmora-Width"));
    const height = Number(response.headers.get("X-Velmora-Height"));
    const associated = response.headers.get("X-Velmora-Alpha") === "associated";
    const samples = new Uint16Array(await response.arrayBuffer());
    if (!(width > 0 && height > 0) || samples.length !== width * height * 4)
      throw new Error(`a frame of ${samples.length} samples is not ${width}×${height} RGBA`);
    return new HalfFrame(width, height, samples, associated);
  }

  // [r, g, b, a] at pixel (x, y), as floats.
  valueAt(x, y) {
    const i = (y * this.width + x) * 4;
    return [0, 1, 2, 3].map((c) => HALF_TO_FLOAT[this.samples[i + c]]);
  }
}

const VERTEX_SHADER = `#version 300 es
in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;

// Colour first becomes associated, so that every frame is shown the same
// way whatever convention it came in; the exposure scales it, the channel
// view picks from it, the view transform encodes it and the gamma bends the
// result, which is then put over what shows under transparency.
const FRAGMENT_SHADER = `#version 300 es
precision highp float;
uniform sampler2D picture, other;
uniform bool pictureAssociated, otherAssociated, hasOther;
uniform vec2 canvasSize, origin, extent;  // device pixels, from the top left
uniform float gain, inverseGamma, wipeAt, checkerSize;
uniform int transform, channel, backdrop;
uniform mat3 toDisplay;  // the working space's primaries to sRGB's
uniform bool encode;     // the sRGB curve after it
out vec4 colour;

float srgb(float v) {
  v = max(v, 0.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}
vec4 associate(vec4 t, bool associated) {
  return associated ? t : vec4(t.rgb * t.a, t.a);
}
void main() {
  vec2 at = vec2(gl_FragCoord.x, canvasSize.y - gl_FragCoord.y);
  vec2 uv = (at - origin) / extent;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0)))) {
    colour = vec4(0.102, 0.102, 0.102, 1.0);
    return;
  }
  bool left = hasOther && uv.x < wipeAt;
  vec4 t = left ? associate(texture(other, uv), otherAssociated)
                : associate(texture(picture, uv), pictureAssociated);
  vec3 v;
  bool opaque = channel != 0;
  if (channel == 0) v = t.rgb * gain;
  else if (channel <= 3) v = vec3(t[channel - 1] * gain);
  else if (channel == 4) v = vec3(t.a);
  else v = vec3(dot(t.rgb, vec3(0.2126, 0.7152, 0.0722)) * gain);
  if (transform == 1) {
    if (channel == 0) v = toDisplay * v;
    if (encode) v = vec3(srgb(v.r), srgb(v.g), srgb(v.b));
  }
  v = pow(max(v, vec3(0.0)), vec3(inverseGamma));
  if (!opaque) {
    vec3 under = vec3(0.0);
    if (backdrop == 0) {
      ivec2 cell = ivec2(floor(at / checkerSize));
      under = vec3((cell.x + cell.y) % 2 == 0 ? 0.604 : 0.416);
    } else if (backdrop == 2) {
      under = vec3(0.5);
    }
    v += under * (1.0 - clamp(t.a, 0.0, 1.0));
  }
  if (hasOther && abs(uv.x - wipeAt) * extent.x < 0.75) v = vec3(1.0);
  colour = vec4(v, 1.0);
}`;

const CHANNELS = ["rgb", "r", "g", "b", "a", "luminance"];
const BACKDROPS = ["checker", "black", "grey"];
const MIN_ZOOM = 1 / 64, MAX_ZOOM = 64;

class Display {
  constructor(canvas) {
    this.canvas = canvas;
    const gl = canvas.getContext("webgl2", { preserveDrawingBuffer: true, antialias: false });
    if (!gl) throw new Error("this browser gives the page no WebGL2, which the viewer draws with");
    this.gl = gl;
    this.program = this.link(VERTEX_SHADER, FRAGMENT_SHADER);
    this.uniforms = {};
    for (const name of ["picture", "other", "pictureAssociated", "otherAssociated", "hasOther",
                        "canvasSize", "origin", "extent", "gain", "inverseGamma", "wipeAt",
                        "checkerSize", "transform", "channel", "backdrop", "toDisplay",
                        "encode"])
      this.uniforms[name] = gl.getUniformLocation(this.program, name);
    const quad = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, quad);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const corner = gl.getAttribLocation(this.program, "corner");
    gl.enableVertexAttribArray(corner);
    gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
    this.textures = { frame: this.texture(), original: this.texture(), b: this.texture() };

    // The scene's size in composition pixels; frames of any resolution
    // cover it.
    this.sceneWidth = 1;
    this.sceneHeight = 1;
    this.frames = { frame: null, original: null, b: null };  // what the effect made, ...
    this.wipe = null;        // the frame on the wipe's left: "original", "b" or none
    this.wipeAt = 0.5;       // of the width
    this.holdingB = false;   // B shown in place of the frame
    // Screen (device) pixels per composition pixel, and where the scene's
    // top-left corner lies on the canvas.
    this.zoom = 1;
    this.panX = 0;
    this.panY = 0;
    this.fitting = true;
    this.settings = { transform: "srgb", exposure: 0, gamma: 1, channel: "rgb", backdrop: "checker" };
    // The display transform's sRGB: from the working space (row by row to
    // linear Rec.709, then the curve when `encode`), as the server gives it.
    this.toDisplay = { matrix: [1, 0, 0, 0, 1, 0, 0, 0, 1], encode: true };
    this.onchange = () => {};
  }

  link(vertexSource, fragmentSource) {
    const gl = this.gl;
    const program = gl.createProgram();
    for (const [kind, source] of [[gl.VERTEX_SHADER, vertexSource], [gl.FRAGMENT_SHADER, fragmentSource]]) {
      const shader = gl.createShader(kind);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS))
        throw new Error("the viewer's shader: " + gl.getShaderInfoLog(shader));
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS))
      throw new Error("the viewer's shader: " + gl.getProgramInfoLog(program));
    return program;
  }

  texture() {
    const gl = this.gl;
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    // Pixels stay pixels when zoomed in; zoomed out they are averaged.
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    return texture;
  }

  upload(which, frame) {
    const gl = this.gl;
    gl.bindTexture(gl.TEXTURE_2D, this.textures[which]);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, frame.width, frame.height, 0, gl.RGBA,
                  gl.HALF_FLOAT, frame.samples);
  }

  setScene(width, height) {
    this.sceneWidth = width;
    this.sceneHeight = height;
    this.fit();
  }

  // The effect's frame ("frame"), the original the wipe compares it with
  // ("original": the foreground as it came, or a plain Over), or B.
  setFrame(which, frame) {
    this.frames[which] = frame;
    if (frame) this.upload(which, frame);
    this.draw();
  }

  // B is the frame shown now.
  storeB() {
    if (!this.frames.frame) return;
    this.setFrame("b", this.frames.frame);
  }

  // What is drawn: the frame (or B while held) and what the wipe shows on
  // its left, if anything.
  shown() {
    const main = this.holdingB && this.frames.b ? "b" : "frame";
    const left = main === "frame" && this.wipe && this.frames[this.wipe] ? this.wipe : null;
    return { main, left };
  }

  set(changes) {
    Object.assign(this.settings, changes);
    this.draw();
    this.onchange();
  }

  // ------------------------------------------------------------ geometry
  resize() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(this.canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(this.canvas.clientHeight * ratio));
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    if (this.fitting) this.fit();
    else this.draw();
  }

  fit() {
    this.fitting = true;
    const k = Math.min(this.canvas.width / this.sceneWidth, this.canvas.height / this.sceneHeight);
    this.zoom = k > 0 && Number.isFinite(k) ? k : 1;
    this.panX = (this.canvas.width - this.sceneWidth * this.zoom) / 2;
    this.panY = (this.canvas.height - this.sceneHeight * this.zoom) / 2;
    this.draw();
    this.onchange();
  }

  // `zoom` screen pixels per composition pixel, keeping the composition
  // point under canvas point (x, y) (device pixels) where it is.
  zoomAround(zoom, x, y) {
    zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
    const [cx, cy] = this.compositionAt(x, y);
    this.zoom = zoom;
    this.panX = x - cx * zoom;
    this.panY = y - cy * zoom;
    this.fitting = false;
    this.draw();
    this.onchange();
  }

  // One composition pixel per screen pixel, around the canvas's centre.
  actualPixels() {
    this.zoomAround(1, this.canvas.width / 2, this.canvas.height / 2);
  }

  panBy(dx, dy) {
    this.panX += dx;
    this.panY += dy;
    this.fitting = false;
    this.draw();
  }

  // Device pixels of the canvas from a pointer event's client position.
  canvasPoint(clientX, clientY) {
    const box = this.canvas.getBoundingClientRect();
    const ratio = this.canvas.width / Math.max(1, box.width);
    return [(clientX - box.left) * ratio, (clientY - box.top) * ratio];
  }

  compositionAt(x, y) {
    return [(x - this.panX) / this.zoom, (y - this.panY) / this.zoom];
  }

  // The point's place across the scene, 0 to 1 each way.
  fractionAt(x, y) {
    const [cx, cy] = this.compositionAt(x, y);
    return [cx / this.sceneWidth, cy / this.sceneHeight];
  }

  // What is shown at canvas point (x, y): the frame and the pixel of it,
  // or null outside the picture.
  probe(x, y) {
    const [u, v] = this.fractionAt(x, y);
    if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) return null;
    const { main, left } = this.shown();
    const which = left && u < this.wipeAt ? left : main;
    const frame = this.frames[which];
    if (!frame) return null;
    const px = Math.min(frame.width - 1, Math.floor(u * frame.width));
    const py = Math.min(frame.height - 1, Math.floor(v * frame.height));
    return { x: px, y: py, value: frame.valueAt(px, py), which };
  }

  // The colour on the screen at canvas point (x, y), bytes [r, g, b, a].
  shownAt(x, y) {
    const gl = this.gl;
    const out = new Uint8Array(4);
    gl.readPixels(Math.floor(x), this.canvas.height - 1 - Math.floor(y), 1, 1, gl.RGBA,
                  gl.UNSIGNED_BYTE, out);
    return Array.from(out);
  }

  // ------------------------------------------------------------ drawing
  draw() {
    const gl = this.gl;
    const u = this.uniforms;
    const s = this.settings;
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.clearColor(0.102, 0.102, 0.102, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (!this.frames.frame) return;
    gl.useProgram(this.program);
    const { main, left } = this.shown();
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[main]);
    gl.uniform1i(u.picture, 0);
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[left || main]);
    gl.uniform1i(u.other, 1);
    gl.uniform1i(u.pictureAssociated, this.frames[main].associated ? 1 : 0);
    gl.uniform1i(u.otherAssociated, left && this.frames[left].associated ? 1 : 0);
    gl.uniform1i(u.hasOther, left ? 1 : 0);
    gl.uniform2f(u.canvasSize, this.canvas.width, this.canvas.height);
    gl.uniform2f(u.origin, this.panX, this.panY);
    gl.uniform2f(u.extent, this.sceneWidth * this.zoom, this.sceneHeight * this.zoom);
    gl.uniform1f(u.gain, 2 ** s.exposure);
    gl.uniform1f(u.inverseGamma, 1 / s.gamma);
    gl.uniform1f(u.wipeAt, this.wipeAt);
    gl.uniform1f(u.checkerSize, 8 * (window.devicePixelRatio || 1));
    gl.uniform1i(u.transform, s.transform === "srgb" ? 1 : 0);
    gl.uniformMatrix3fv(u.toDisplay, true, this.toDisplay.matrix);
    gl.uniform1i(u.encode, this.toDisplay.encode ? 1 : 0);
    gl.uniform1i(u.channel, CHANNELS.indexOf(s.channel));
    gl.uniform1i(u.backdrop, BACKDROPS.indexOf(s.backdrop));
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }
}

// The view transform's encoding, as the shader applies it, for scripts that
// check what the screen shows.
function srgbEncode(v) {
  v = Math.max(v, 0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055;
}
