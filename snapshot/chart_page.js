// Draws the chart's glTF model on the page's canvas in the desktop viewer's
// first view, with each bar's exact count beside its end, and lets the mouse
// turn, zoom and move it. Where the browser cannot draw, the chart's place
// says why.
(function () {
  'use strict';

  const T = PagehitThree;
  const box = document.getElementById('pagehit-chart-box');
  const canvas = document.getElementById('pagehit-chart');
  const view = JSON.parse(document.getElementById('pagehit-view').textContent);
  const model = document.getElementById('pagehit-model').textContent;
  const kTable = 'the counts are in the table.';
  // A 4096 x 4096 buffer: more than a 5K screen shows of the chart.
  const kMaxPixels = 4096 * 4096;
  // CSS pixels between a bar's end and its count (the style's translate).
  const kCountGap = 6;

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

  // Device pixels per CSS pixel for a box of width x height: the screen's,
  // less where a side of the buffer would be longer than the browser draws
  // (it would cut that side alone and so stretch the picture), and less where
  // the buffer would hold more pixels than any screen shows of it (a browser
  // may refuse such a buffer for want of memory, and then any other).
  function pixelRatio(width, height) {
    return Math.min(
      window.devicePixelRatio,
      maxSide / width,
      maxSide / height,
      Math.sqrt(kMaxPixels / (width * height)),
    );
  }

  const boxWidth = Math.max(canvas.clientWidth, 1);
  const boxHeight = Math.max(canvas.clientHeight, 1);
  const ratio = pixelRatio(boxWidth, boxHeight);
  canvas.width = Math.max(1, Math.floor(boxWidth * ratio));
  canvas.height = Math.max(1, Math.floor(boxHeight * ratio));
  const gl = canvas.getContext('webgl2', { antialias: true });
  if (gl === null) {
    fail(`This browser cannot draw the chart: it refused a canvas of ` +
      `${canvas.width} × ${canvas.height} pixels; ${kTable}`);
    return;
  }

  const renderer = new T.WebGLRenderer({ canvas, context: gl, antialias: true });
  // The toolkit writes colours to the screen as they are, without a
  // colour-space conversion; so does the page.
  renderer.outputColorSpace = T.LinearSRGBColorSpace;

  const scene = new T.Scene();
  const [r, g, b] = view.background;
  scene.background = new T.Color().setRGB(r, g, b, T.LinearSRGBColorSpace);

  // The viewer's first view: position, focal point, view-up and the vertical
  // view angle, which three.js calls fov.
  const camera = new T.PerspectiveCamera(view.viewAngle, 1, 0.1, 1000);
  camera.position.fromArray(view.position);
  camera.up.fromArray(view.viewUp);
  const focalPoint = new T.Vector3().fromArray(view.focalPoint);
  camera.lookAt(focalPoint);

  // A headlight, as the toolkit's default light: white, shining from the
  // camera towards where it looks. Lambert with intensity pi gives the plain
  // diffuse colour on a face turned to the camera, as the toolkit draws it.
  const light = new T.DirectionalLight(0xffffff, Math.PI);
  light.position.set(0, 0, 0);
  light.target.position.set(0, 0, -1);
  camera.add(light, light.target);
  scene.add(camera);

  // Each bar's count as HTML over the canvas, held at the bar's end: upright
  // and sharp at every angle. It stands beyond the end, the way the bar runs
  // on the screen, where it fits in the picture; else above the bar, ending
  // at its end.
  const counts = new T.CSS2DRenderer();
  counts.domElement.className = 'pagehit-counts';
  box.appendChild(counts.domElement);
  const onScreen = new T.Vector3();
  function screenX(point) {
    onScreen.fromArray(point).project(camera);
    return ((onScreen.x + 1) / 2) * counts.getSize().width;
  }
  for (const bar of view.bars) {
    const element = document.createElement('span');
    element.className = 'pagehit-count';
    element.textContent = bar.count;
    const label = new T.CSS2DObject(element);
    label.position.fromArray(bar.end);
    label.onBeforeRender = () => {
      const end = screenX(bar.end);
      const rightwards = end >= screenX(bar.start);
      const room = rightwards ? counts.getSize().width - end : end;
      const beyond = element.offsetWidth + kCountGap <= room;
      element.dataset.side = beyond ? (rightwards ? 'right' : 'left') : 'above';
      label.center.set(beyond === rightwards ? 0 : 1, beyond ? 0.5 : 1);
    };
    scene.add(label);
  }

  const controls = new T.OrbitControls(camera, canvas);
  controls.target.copy(focalPoint);
  // The desktop viewer's buttons: left turns, middle (or Shift + left) moves,
  // right zooms; the wheel zooms too.
  controls.mouseButtons = { LEFT: T.MOUSE.ROTATE, MIDDLE: T.MOUSE.PAN, RIGHT: T.MOUSE.DOLLY };
  controls.update();

  const bounds = new T.Sphere();

  function draw() {
    // Near and far planes around the model, as the toolkit resets them
    // before each frame, so that zooming never cuts the chart.
    const distance = camera.position.distanceTo(bounds.center);
    camera.near = Math.max(distance - bounds.radius, distance / 1000);
    camera.far = distance + bounds.radius;
    camera.updateProjectionMatrix();
    renderer.render(scene, camera);
    counts.render(scene, camera);
  }

  // The picture follows its box, whose proportions are the first view's.
  function fit() {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width === 0 || height === 0) {
      return;
    }
    renderer.setPixelRatio(pixelRatio(width, height));
    renderer.setSize(width, height, false);
    counts.setSize(width, height);
    camera.aspect = width / height;
    draw();
  }

  new T.GLTFLoader().parse(
    model,
    '',
    (gltf) => {
      // The toolkit's look: diffuse lighting only, both sides of each face
      // lit, as its default two-sided lighting does. The model carries no
      // normals; averaged over the faces that share a point they are the
      // toolkit's own: the tubes round, and the cube's and the letters'
      // faces flat, as those share no points. A flat mesh (the title and the
      // date labels, letters in one plane) is drawn unlit: light would only
      // tell its angle, by dimming the letters as the chart turns.
      gltf.scene.traverse((object) => {
        if (object.isMesh) {
          const geometry = object.geometry;
          const material = object.material;
          if (!geometry.hasAttribute('normal')) {
            geometry.computeVertexNormals();
          }
          geometry.computeBoundingBox();
          const size = geometry.boundingBox.getSize(new T.Vector3());
          const Material =
            Math.min(size.x, size.y, size.z) === 0 ? T.MeshBasicMaterial : T.MeshLambertMaterial;
          object.material = new Material({
            color: material.color,
            vertexColors: material.vertexColors,
            side: T.DoubleSide,
          });
          material.dispose();
        }
      });
      scene.add(gltf.scene);
      new T.Box3().setFromObject(gltf.scene).getBoundingSphere(bounds);
      bounds.radius *= 1.01;
      new ResizeObserver(fit).observe(canvas);
      fit();
      controls.addEventListener('change', draw);
      // Tells scripts and tests that the first view is on the canvas.
      canvas.dataset.state = 'drawn';
    },
    () => fail(`The chart's model could not be read; ${kTable}`),
  );
})();
