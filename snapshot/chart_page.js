// Draws the chart's glTF model on the page's canvas in its first view (the
// report chart's, straight on and without perspective, or the desktop
// viewer's), with its labels over it (each bar's exact count beside its end,
// and the report's dates and scale), and lets the mouse, the fingers and the
// keys turn, zoom and move it, within bounds that keep the chart in view and
// seen from the front, and go back to the first view. Where the browser
// cannot draw, the chart's place says why. For the printer, the chart as it
// stands is copied to a still picture.
//
// The page is painted first, with its heading and table: the chart follows,
// as the browser's first WebGL context alone can take half a second where it
// draws in software.
requestAnimationFrame(() => setTimeout(() => {
  'use strict';

  const O = PagehitOgl;
  const box = document.getElementById('pagehit-chart-box');
  const canvas = document.getElementById('pagehit-chart');
  const view = JSON.parse(document.getElementById('pagehit-view').textContent);
  const model = document.getElementById('pagehit-model').textContent;
  const kTable = 'the counts are in the table.';
  // A 4096 x 4096 buffer: more than a 5K screen shows of the chart.
  const kMaxPixels = 4096 * 4096;
  // Device pixels per CSS pixel for the picture on paper.
  const kPrintRatio = 3;

  function fail(reason) {
    box.classList.add('failed');
    document.getElementById('pagehit-message').textContent = reason;
    canvas.dataset.state = 'failed';
  }

  // The largest side of a drawing buffer that the browser's WebGL 2 draws
  // whole; null without WebGL 2.
  function largestSide() {
    const probe = document.createElement('canvas');
    probe.width = 1;
    probe.height = 1;
    const gl = probe.getContext('webgl2');
    if (gl === null) {
      return null;
    }
    const side = Math.min(
      gl.getParameter(gl.MAX_TEXTURE_SIZE),
      gl.getParameter(gl.MAX_RENDERBUFFER_SIZE),
      ...gl.getParameter(gl.MAX_VIEWPORT_DIMS),
    );
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return side;
  }

  const maxSide = largestSide();
  if (maxSide === null) {
    fail(`This browser cannot draw the chart because WebGL 2 is turned off or missing; ${kTable}`);
    return;
  }

  // Device pixels per CSS pixel for a box of width x height: wanted (the
  // screen's), less where a side of the buffer would be longer than the
  // browser draws (it would cut that side alone and so stretch the picture),
  // and less where the buffer would hold more pixels than any screen shows of
  // it (a browser may refuse such a buffer for want of memory, and then any
  // other).
  function pixelRatio(width, height, wanted = window.devicePixelRatio) {
    return Math.min(
      wanted,
      maxSide / width,
      maxSide / height,
      Math.sqrt(kMaxPixels / (width * height)),
    );
  }

  // The drawing buffer's side for a side of the box in CSS pixels.
  function bufferSide(side, ratio) {
    return Math.max(1, Math.floor(side * ratio));
  }

  const boxWidth = Math.max(canvas.clientWidth, 1);
  const boxHeight = Math.max(canvas.clientHeight, 1);
  const ratio = pixelRatio(boxWidth, boxHeight);
  canvas.width = bufferSide(boxWidth, ratio);
  canvas.height = bufferSide(boxHeight, ratio);
  const gl = canvas.getContext('webgl2', { antialias: true });
  if (gl === null) {
    fail(`This browser cannot draw the chart: it refused a canvas of ` +
      `${canvas.width} × ${canvas.height} pixels; ${kTable}`);
    return;
  }

  // OGL's renderer, which takes the context made above, sizes the buffer as
  // the page does, but leaves the canvas's CSS size to the page: the canvas
  // follows its box.
  class BoxRenderer extends O.Renderer {
    setSize(width, height) {
      this.width = width;
      this.height = height;
      canvas.width = bufferSide(width, this.dpr);
      canvas.height = bufferSide(height, this.dpr);
    }
  }
  const renderer = new BoxRenderer({ canvas, width: boxWidth, height: boxHeight, dpr: ratio });
  // The toolkit writes colours to the screen as they are, without a
  // colour-space conversion; so does the page.
  const [r, g, b] = view.background;
  gl.clearColor(r, g, b, 1);
  // OGL takes the depth test to be less-or-equal from the start and so never
  // sets it, but WebGL starts with less: where two faces of a bar meet at
  // the same depth, the later must win, as in the toolkit.
  gl.depthFunc(gl.LEQUAL);

  const camera = new O.Camera(gl, { fov: view.viewAngle });
  // Without perspective, half the height in view, in world units: the zoom.
  let parallelScale = view.parallelScale;
  camera.position.copy(view.position);
  camera.up.copy(view.viewUp);
  const scene = new O.Transform();

  // The toolkit's look, with its default light, a white headlight shining
  // from the camera where it looks: diffuse lighting only, both sides of each
  // face lit, as its default two-sided lighting does. A flat mesh (letters in
  // one plane) is drawn unlit: light would only tell its angle, by dimming
  // the letters as the chart turns.
  const look = new O.Program(gl, {
    vertex: `#version 300 es
      in vec3 position;
      in vec3 normal;
      in vec4 color;
      uniform mat4 modelViewMatrix;
      uniform mat4 projectionMatrix;
      uniform mat3 normalMatrix;
      uniform vec4 baseColor;
      out vec3 viewNormal;
      out vec3 colour;
      void main() {
        viewNormal = normalMatrix * normal;
        colour = baseColor.rgb * color.rgb;
        gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
      }`,
    fragment: `#version 300 es
      precision highp float;
      uniform bool lit;
      in vec3 viewNormal;
      in vec3 colour;
      out vec4 fragColour;
      void main() {
        vec3 n = normalize(viewNormal) * (gl_FrontFacing ? 1.0 : -1.0);
        fragColour = vec4(lit ? colour * max(n.z, 0.0) : colour, 1.0);
      }`,
    uniforms: { baseColor: { value: [1, 1, 1, 1] }, lit: { value: true } },
    cullFace: false,
  });

  // Normals at each point, averaged over the faces that share it, weighted by
  // their areas: the toolkit's own where the model carries none. The tubes
  // come out round, and the cube's and the letters' faces flat, as those
  // share no points.
  function pointNormals(points, corners) {
    const normals = new Float32Array(points.length);
    const [a, b, c] = [new O.Vec3(), new O.Vec3(), new O.Vec3()];
    for (let i = 0; i < corners.length; i += 3) {
      const [ia, ib, ic] = [corners[i] * 3, corners[i + 1] * 3, corners[i + 2] * 3];
      a.fromArray(points, ia);
      b.fromArray(points, ib);
      c.fromArray(points, ic);
      const face = c.sub(b).cross(a.sub(b));
      for (const at of [ia, ib, ic]) {
        normals[at] += face[0];
        normals[at + 1] += face[1];
        normals[at + 2] += face[2];
      }
    }
    return normals;
  }

  // A primitive of the model as a mesh in the look above: its material's
  // colour times its points' colours, where it has them.
  function meshOf(geometry, mode, baseColor) {
    const points = geometry.attributes.position;
    const normals = pointNormals(points.data, geometry.attributes.index.data);
    geometry.addAttribute('normal', { size: 3, data: normals });
    if (!geometry.attributes.color) {
      geometry.addAttribute('color', {
        size: 4, type: gl.UNSIGNED_BYTE, normalized: true,
        data: new Uint8Array(points.count * 4).fill(255),
      });
    }
    geometry.computeBoundingBox();
    const { min, max } = geometry.bounds;
    const lit = Math.min(max[0] - min[0], max[1] - min[1], max[2] - min[2]) > 0;
    const mesh = new O.Mesh(gl, { geometry, program: look, mode }).onBeforeRender(() => {
      look.uniforms.baseColor.value = baseColor;
      look.uniforms.lit.value = lit;
    });
    mesh.baseColor = baseColor;
    return mesh;
  }

  // The contrast of two colours, from 1 to 21, as WCAG reckons it.
  function contrast(a, b) {
    const luminance = (rgb) => rgb.slice(0, 3)
      .map((c) => (c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)))
      .reduce((sum, c, i) => sum + [0.2126, 0.7152, 0.0722][i] * c, 0);
    const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (high + 0.05) / (low + 0.05);
  }

  // The box in the world's coordinates around the box from min to max in
  // coordinates that matrix (column by column) places: its middle placed,
  // and its half-sides summed as the matrix turns them.
  function worldBox(min, max, matrix) {
    const box = { low: [0, 0, 0], high: [0, 0, 0] };
    for (let row = 0; row < 3; ++row) {
      let middle = matrix[12 + row];
      let half = 0;
      for (let column = 0; column < 3; ++column) {
        const m = matrix[column * 4 + row];
        middle += (m * (min[column] + max[column])) / 2;
        half += (Math.abs(m) * (max[column] - min[column])) / 2;
      }
      box.low[row] = middle - half;
      box.high[row] = middle + half;
    }
    return box;
  }

  // The pieces of a mesh that share no point (a box of the report, a tube, a
  // stroke of a letter), each as the box around it in the mesh's own
  // coordinates: the mesh's own box would hold the empty corner of an L.
  function pieces(geometry) {
    const points = geometry.attributes.position.data;
    const corners = geometry.attributes.index.data;
    const root = new Int32Array(points.length / 3);
    for (let i = 0; i < root.length; ++i) {
      root[i] = i;
    }
    const find = (i) => {
      while (root[i] !== i) {
        root[i] = root[root[i]];
        i = root[i];
      }
      return i;
    };
    for (let i = 0; i < corners.length; i += 3) {
      const first = find(corners[i]);
      root[find(corners[i + 1])] = first;
      root[find(corners[i + 2])] = first;
    }
    // Each piece's place in boxes, by its root.
    const pieceOf = new Int32Array(root.length).fill(-1);
    const boxes = [];
    for (let i = 0; i < corners.length; ++i) {
      const point = corners[i];
      const piece = find(point);
      if (pieceOf[piece] < 0) {
        pieceOf[piece] = boxes.length;
        boxes.push({ min: [Infinity, Infinity, Infinity], max: [-Infinity, -Infinity, -Infinity] });
      }
      const { min, max } = boxes[pieceOf[piece]];
      for (let k = 0; k < 3; ++k) {
        min[k] = Math.min(min[k], points[point * 3 + k]);
        max[k] = Math.max(max[k], points[point * 3 + k]);
      }
    }
    return boxes;
  }

  // A sphere around the model's meshes (with a margin), in the world's
  // coordinates.
  const bounds = { center: new O.Vec3(), radius: 0 };
  function surround(meshes) {
    const low = new O.Vec3(Infinity);
    const high = new O.Vec3(-Infinity);
    scene.updateMatrixWorld();
    for (const mesh of meshes) {
      const { min, max } = mesh.geometry.bounds;
      const box = worldBox(min, max, mesh.worldMatrix);
      for (let k = 0; k < 3; ++k) {
        low[k] = Math.min(low[k], box.low[k]);
        high[k] = Math.max(high[k], box.high[k]);
      }
    }
    bounds.center.add(low, high).scale(0.5);
    bounds.radius = 1.01 * low.distance(high) / 2;
  }

  // The chart's parts: the boxes, in the world's coordinates, around the
  // pieces of the meshes that stand out from the background as a chart's
  // marks should (3:1), rather than guide lines. Found when first needed,
  // not on the way to the first view.
  let parts = null;
  function chartParts() {
    if (parts === null) {
      parts = [];
      for (const mesh of meshes) {
        if (contrast(mesh.baseColor, view.background) >= 3) {
          for (const piece of pieces(mesh.geometry)) {
            parts.push(worldBox(piece.min, piece.max, mesh.worldMatrix));
          }
        }
      }
    }
    return parts;
  }

  // The model's glTF as the toolkit's exporter writes it, into the scene:
  // buffers as data: addresses (decoded here, so that reading makes no
  // request), nodes placed by matrices, meshes of indexed primitives without
  // normals. Returns the meshes.
  function readModel(text) {
    const gltf = JSON.parse(text);
    const buffers = gltf.buffers.map(({ uri }) =>
      Uint8Array.from(atob(uri.slice(uri.indexOf(',') + 1)), (c) => c.charCodeAt(0)).buffer);
    const kSizes = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };
    const kArrays = { 5121: Uint8Array, 5123: Uint16Array, 5125: Uint32Array, 5126: Float32Array };
    function attribute(accessor) {
      const { bufferView, byteOffset = 0, componentType, count, type, normalized = false } =
        gltf.accessors[accessor];
      const view = gltf.bufferViews[bufferView];
      const size = kSizes[type];
      const data = new kArrays[componentType](
        buffers[view.buffer], (view.byteOffset ?? 0) + byteOffset, count * size);
      return { data, size, type: componentType, normalized };
    }
    const meshes = gltf.meshes.map(({ primitives }) =>
      primitives.map(({ attributes, indices, material, mode = gl.TRIANGLES }) => {
        const geometry = new O.Geometry(gl, {
          position: attribute(attributes.POSITION),
          index: attribute(indices),
          ...(attributes.COLOR_0 === undefined ? {} : { color: attribute(attributes.COLOR_0) }),
        });
        const colour = gltf.materials?.[material]?.pbrMetallicRoughness?.baseColorFactor;
        return meshOf(geometry, mode, colour ?? [1, 1, 1, 1]);
      }));
    const nodes = gltf.nodes.map(({ matrix, mesh }) => {
      const node = new O.Transform();
      if (matrix) {
        node.matrix.copy(matrix);
        node.decompose();
      }
      for (const part of meshes[mesh] ?? []) {
        part.setParent(node);
      }
      return node;
    });
    gltf.nodes.forEach(({ children = [] }, parent) => {
      for (const child of children) {
        nodes[child].setParent(nodes[parent]);
      }
    });
    for (const root of gltf.scenes[gltf.scene ?? 0].nodes) {
      nodes[root].setParent(scene);
    }
    return meshes.flat();
  }

  // The labels as HTML over the canvas, each held at its anchor: upright and
  // sharp at every angle. A label's text stands a gap from its anchor on the
  // side its alignment names, or has its middle there. A count stands beyond
  // its bar's end, the way the bar runs on the screen, where it fits in the
  // picture; else above the bar, ending at its end. The labels join the box
  // with the chart. Screen readers have the chart's name and the table: the
  // labels are hidden from them.
  const labelLayer = document.createElement('div');
  labelLayer.className = 'pagehit-labels';
  labelLayer.setAttribute('aria-hidden', 'true');
  const labels = view.labels.map((label) => {
    const element = document.createElement('span');
    element.className = `pagehit-label pagehit-${label.role}`;
    element.textContent = label.text;
    labelLayer.appendChild(element);
    const anchor = new O.Vec3(...label.anchor);
    // A point the way the text runs from the anchor.
    const onward = new O.Vec3(label.align === 'right' ? -1 : 1, 0, 0).add(anchor);
    return { ...label, element, anchor, onward, gapPixels: 0 };
  });
  const size = { width: boxWidth, height: boxHeight };
  // The labels' sizes: a share of the picture's height where the label has
  // one, as in the PNG, written as a share of the box's width (the page's
  // text sizes follow the box, on paper too); else the page's own. Zoomed
  // out, they shrink with the chart, which would otherwise pile them up.
  const heightPerWidth = boxHeight / boxWidth;
  for (const label of labels) {
    if (label.size !== undefined) {
      label.element.style.fontSize =
        `calc(var(--shrink, 1) * ${label.size * heightPerWidth * 100}cqi)`;
    }
  }
  let labelShrink = 1;

  // The labels' gaps in CSS pixels, from their sizes now.
  function measureGaps() {
    for (const label of labels) {
      label.gapPixels = label.gap * parseFloat(getComputedStyle(label.element).fontSize);
    }
  }

  // The labels shrunk by shrink (at most 1).
  function shrinkLabels(shrink) {
    if (shrink !== labelShrink) {
      labelShrink = shrink;
      labelLayer.style.setProperty('--shrink', String(shrink));
      measureGaps();
    }
  }

  // Where point is in the picture: x and y in CSS pixels from its top left
  // corner, and depth from -1 (the near plane) to 1 (the far plane).
  function onScreen(point) {
    const at = new O.Vec3().copy(point);
    camera.project(at);
    return [((at[0] + 1) / 2) * size.width, ((1 - at[1]) / 2) * size.height, at[2]];
  }

  // The side a count takes, from its anchor: right, left or above.
  function countSide(label, x) {
    const rightwards = onScreen(label.onward)[0] >= x;
    const room = rightwards ? size.width - x : x;
    if (label.element.offsetWidth + label.gapPixels > room) {
      return 'above';
    }
    return rightwards ? 'right' : 'left';
  }

  function placeLabels() {
    for (const label of labels) {
      const { element } = label;
      const [x, y, depth] = onScreen(label.anchor);
      const seen = depth >= -1 && depth <= 1;
      element.style.display = seen ? '' : 'none';
      if (!seen) {
        continue;
      }
      const { gap } = label;
      const side = label.role === 'count' ? countSide(label, x)
        : { left: 'right', right: 'left', centre: 'centre' }[label.align];
      // The share of its own box by which the label is moved back, and the
      // gap beyond the anchor, in its text size. The anchor is a share of
      // the picture: the label stays at it where the picture is printed
      // larger or smaller.
      const [across, down, dx, dy] = {
        right: [0, 50, gap, 0],
        left: [100, 50, -gap, 0],
        centre: [50, 50, 0, 0],
        above: [onScreen(label.onward)[0] >= x ? 100 : 0, 100, 0, -gap / 2],
      }[side];
      element.dataset.side = side;
      element.style.left = `${(100 * x) / size.width}%`;
      element.style.top = `${(100 * y) / size.height}%`;
      element.style.transform = `translate(${-across}%, ${-down}%) translate(${dx}em, ${dy}em)`;
      // The nearer label over the farther where they overlap.
      element.style.zIndex = String(Math.round((1 - depth) * 1e6));
    }
    keepApart();
  }

  // Turned far, the chart brings its rows, or its scale's values, close
  // together: of two labels that would overlap, the later in the view's
  // order (each day's date and count, the oldest day first, then the
  // scale's values) is hidden. Its number is still in the table.
  function keepApart() {
    // Every box read before any label is hidden: one layout, not one each.
    const placed = labels.map(({ element }) =>
      ({ element, box: element.style.display === 'none' ? null : element.getBoundingClientRect() }));
    const kept = [];
    for (const { element, box } of placed) {
      const clear = box !== null && kept.every((other) => box.right <= other.left ||
        other.right <= box.left || box.bottom <= other.top || other.bottom <= box.top);
      element.style.visibility = clear ? '' : 'hidden';
      if (clear) {
        kept.push(box);
      }
    }
  }

  function draw() {
    // Near and far planes around the model, as the toolkit resets them
    // before each frame, so that zooming never cuts the chart.
    const distance = camera.position.distance(bounds.center);
    const near = Math.max(distance - bounds.radius, distance / 1000);
    const far = distance + bounds.radius;
    if (parallelScale === undefined) {
      camera.perspective({ near, far });
    } else {
      const across = parallelScale * camera.aspect;
      camera.orthographic({
        near, far, left: -across, right: across, bottom: -parallelScale, top: parallelScale,
      });
    }
    renderer.render({ scene, camera });
    shrinkLabels(Math.min(1, controls.magnification()));
    placeLabels();
  }

  let frameAsked = false;
  function drawSoon() {
    if (!frameAsked) {
      frameAsked = true;
      requestAnimationFrame(() => {
        frameAsked = false;
        draw();
      });
    }
  }

  // The picture follows its box, whose proportions are the first view's.
  function fit() {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width === 0 || height === 0) {
      return;
    }
    renderer.dpr = pixelRatio(width, height);
    renderer.setSize(width, height);
    Object.assign(size, { width, height });
    camera.aspect = width / height;
    measureGaps();
    draw();
  }

  // Turns the camera about the focal point and moves and zooms it, as the
  // desktop viewer's mouse does: left turns, middle (or Shift + left) moves,
  // right zooms; the wheel zooms too. On a touch screen one finger turns and
  // two pinch and move. Turning keeps the view-up upwards: the chart never
  // rolls over. Within bounds: the chart is seen from the side of its first
  // view, at most 80 degrees away from it each way (never from behind, its
  // text mirrored); zoomed in up to 8 times and out up to 2 times; and the
  // focal point, the middle of the view, stays within an eighth of the
  // view's height of one of the chart's parts, so that some of the chart is
  // always in view, however far it is moved or zoomed in. Returns the steps
  // for the keys, the way back to the first view, and the zoom against the
  // first view's.
  function orbit(onChange) {
    const kMaxTurn = (80 * Math.PI) / 180;
    const kMaxZoomIn = 8;
    const kMaxZoomOut = 2;
    const clamp = (value, low, high) => Math.min(Math.max(value, low), high);
    const target = new O.Vec3();
    // The turns are about the view-up, and the angle from it; the toolkit
    // keeps the view-up at right angles to the direction of view.
    const offset = new O.Vec3().sub(camera.position, view.focalPoint);
    const up = new O.Vec3().copy(camera.up).normalize();
    const ahead = new O.Vec3().copy(offset).sub(new O.Vec3().copy(up).scale(offset.dot(up))).normalize();
    const side = new O.Vec3().cross(up, ahead);
    const kPole = 1e-6;
    const firstRadius = offset.len();
    const firstFromUp = Math.acos(Math.min(Math.max(offset.dot(up) / firstRadius, -1), 1));
    const firstScale = parallelScale;
    let radius;
    let around;
    let fromUp;

    function place() {
      const along = (axis, length) => new O.Vec3().copy(axis).scale(length);
      camera.position.copy(target)
        .add(along(side, radius * Math.sin(fromUp) * Math.sin(around)))
        .add(along(up, radius * Math.cos(fromUp)))
        .add(along(ahead, radius * Math.sin(fromUp) * Math.cos(around)));
      camera.lookAt(target);
    }

    function placeFirst() {
      target.copy(view.focalPoint);
      radius = firstRadius;
      around = 0;
      fromUp = firstFromUp;
      parallelScale = firstScale;
      place();
    }

    function reset() {
      placeFirst();
      onChange();
    }

    // Angles in radians: left turns the chart's near side rightwards, up
    // tilts it towards the viewer from above.
    function turn(left, upwards) {
      around = clamp(around - left, -kMaxTurn, kMaxTurn);
      fromUp = clamp(fromUp - upwards, Math.max(firstFromUp - kMaxTurn, kPole),
        Math.min(firstFromUp + kMaxTurn, Math.PI - kPole));
      place();
      onChange();
    }

    // The height that the view shows at the focal point, in world units.
    const shownHeight = () => (parallelScale === undefined
      ? 2 * radius * Math.tan((camera.fov / 2) * (Math.PI / 180)) : 2 * parallelScale);

    // The focal point at the nearest place that is near enough a part.
    function keepNearChart() {
      const reach = shownHeight() / 8;
      let nearest = null;
      for (const { low, high } of chartParts()) {
        const near = new O.Vec3();
        for (let k = 0; k < 3; ++k) {
          near[k] = clamp(target[k], low[k] - reach, high[k] + reach);
        }
        if (nearest === null || near.distance(target) < nearest.distance(target)) {
          nearest = near;
        }
      }
      if (nearest !== null) {
        target.copy(nearest);
      }
    }

    // Distances in CSS pixels on the picture: the focal point keeps under
    // the pointer.
    function move(right, down) {
      const perPixel = shownHeight() / canvas.clientHeight;
      const m = camera.matrix;
      target.add(new O.Vec3(m[0], m[1], m[2]).scale(-right * perPixel))
        .add(new O.Vec3(m[4], m[5], m[6]).scale(down * perPixel));
      keepNearChart();
      place();
      onChange();
    }

    // The camera's distance from the focal point times factor; without
    // perspective, what it shows.
    function zoom(factor) {
      if (parallelScale === undefined) {
        radius = clamp(radius * factor, firstRadius / kMaxZoomIn, firstRadius * kMaxZoomOut);
      } else {
        parallelScale = clamp(parallelScale * factor, firstScale / kMaxZoomIn, firstScale * kMaxZoomOut);
      }
      keepNearChart();
      place();
      onChange();
    }

    // How many times larger than in the first view the chart is shown.
    function magnification() {
      return parallelScale === undefined ? firstRadius / radius : firstScale / parallelScale;
    }

    // The zoom for a wheel's or a drag's movement in pixels, down or towards
    // the reader zooming out.
    const zoomFor = (pixels) => Math.pow(0.95, -0.01 * pixels);
    // A full turn for a drag over the picture's height.
    const turnFor = (pixels) => (2 * Math.PI * pixels) / canvas.clientHeight;

    const pointers = new Map();
    let gesture = null;

    // The gesture of the pointers down now, from where they are.
    function begin(event) {
      const [first, second] = pointers.values();
      if (event.pointerType === 'touch') {
        gesture = second === undefined ? { what: 'turn', ...first }
          : { what: 'pinch', x: (first.x + second.x) / 2, y: (first.y + second.y) / 2,
            spread: Math.hypot(first.x - second.x, first.y - second.y) };
      } else {
        const moving = event.button === 1 ||
          (event.button === 0 && (event.shiftKey || event.ctrlKey || event.metaKey));
        const what = moving ? 'move' : { 0: 'turn', 2: 'zoom' }[event.button];
        gesture = what === undefined ? null : { what, ...first };
      }
    }

    canvas.addEventListener('pointerdown', (event) => {
      if (event.pointerType !== 'touch' && pointers.size > 0) {
        return;
      }
      canvas.setPointerCapture(event.pointerId);
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      begin(event);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!pointers.has(event.pointerId) || gesture === null) {
        return;
      }
      pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
      const [first, second] = pointers.values();
      if (gesture.what === 'pinch') {
        if (second === undefined) {
          return;
        }
        const x = (first.x + second.x) / 2;
        const y = (first.y + second.y) / 2;
        const spread = Math.hypot(first.x - second.x, first.y - second.y);
        zoom(gesture.spread / spread);
        move(x - gesture.x, y - gesture.y);
        Object.assign(gesture, { x, y, spread });
        return;
      }
      const dx = first.x - gesture.x;
      const dy = first.y - gesture.y;
      Object.assign(gesture, first);
      if (gesture.what === 'turn') {
        turn(turnFor(dx), turnFor(dy));
      } else if (gesture.what === 'move') {
        move(dx, dy);
      } else {
        zoom(zoomFor(dy));
      }
    });
    const release = (event) => {
      if (pointers.delete(event.pointerId)) {
        gesture = null;
        if (pointers.size > 0) {
          begin(event);
        }
      }
    };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      // Lines and pages as pixels; a pinch on a touchpad comes with Ctrl
      // and small steps.
      const perStep = [1, 16, 100][event.deltaMode] * (event.ctrlKey ? 10 : 1);
      zoom(zoomFor(event.deltaY * perStep));
    }, { passive: false });

    canvas.addEventListener('dblclick', reset);
    placeFirst();
    return { turn, move, zoom, reset, magnification };
  }

  // The keys, while the chart has the focus: the arrows turn it as a drag
  // that way would, and move it with Shift; + and - zoom; Home and R go back
  // to the first view. Keys with Ctrl, Alt or Meta stay the browser's.
  function listenToKeys(controls) {
    const kTurn = Math.PI / 12;
    const kMove = 0.1;
    const kZoom = 1.25;
    const kArrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    canvas.addEventListener('keydown', (event) => {
      if (event.ctrlKey || event.altKey || event.metaKey) {
        return;
      }
      const arrow = kArrows[event.key];
      if (arrow && event.shiftKey) {
        const step = kMove * canvas.clientHeight;
        controls.move(arrow[0] * step, arrow[1] * step);
      } else if (arrow) {
        controls.turn(arrow[0] * kTurn, arrow[1] * kTurn);
      } else if (event.key === '+' || event.key === '=') {
        controls.zoom(1 / kZoom);
      } else if (event.key === '-' || event.key === '_') {
        controls.zoom(kZoom);
      } else if (event.key === 'Home' || event.key === 'r' || event.key === 'R') {
        controls.reset();
      } else {
        return;
      }
      event.preventDefault();
    });
    document.getElementById('pagehit-reset').addEventListener('click', controls.reset);
  }

  // Before printing, the chart as it stands into the still picture, drawn
  // for paper: a browser may print a WebGL canvas blank. The labels stay
  // over it, at their shares of the picture.
  function keepForPrint() {
    const still = document.getElementById('pagehit-still');
    window.addEventListener('beforeprint', () => {
      renderer.dpr = pixelRatio(size.width, size.height, kPrintRatio);
      renderer.setSize(size.width, size.height);
      draw();
      still.width = canvas.width;
      still.height = canvas.height;
      still.getContext('2d').drawImage(canvas, 0, 0);
      box.classList.add('still');
      fit();
    });
    window.addEventListener('afterprint', () => {
      box.classList.remove('still');
      still.width = 0;
      still.height = 0;
    });
  }

  let meshes;
  try {
    meshes = readModel(model);
  } catch {
    fail(`The chart's model could not be read; ${kTable}`);
    return;
  }
  surround(meshes);
  const controls = orbit(drawSoon);
  listenToKeys(controls);
  keepForPrint();
  box.appendChild(labelLayer);
  new ResizeObserver(fit).observe(canvas);
  fit();
  // Tells scripts and tests that the first view is on the canvas.
  canvas.dataset.state = 'drawn';
}));
