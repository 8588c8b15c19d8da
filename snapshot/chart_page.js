// Draws the chart's glTF model on the page's canvas in the desktop viewer's
// first view, and lets the mouse turn, zoom and move it.
(function () {
  'use strict';

  const T = PagehitThree;
  const canvas = document.getElementById('pagehit-chart');
  const view = JSON.parse(document.getElementById('pagehit-view').textContent);
  const model = document.getElementById('pagehit-model').textContent;

  function showMessage(text) {
    document.getElementById('pagehit-message').textContent = text;
  }

  let renderer;
  try {
    renderer = new T.WebGLRenderer({ canvas, antialias: true });
  } catch (error) {
    showMessage('This browser cannot draw the chart (no WebGL); the counts are in the table.');
    return;
  }
  // The toolkit writes colours to the screen as they are, without a
  // colour-space conversion; so does the page.
  renderer.outputColorSpace = T.LinearSRGBColorSpace;
  renderer.setPixelRatio(window.devicePixelRatio);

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
  }

  function fit() {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width === 0 || height === 0) {
      return;
    }
    renderer.setSize(width, height, false);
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
      // faces flat, as those share no points.
      gltf.scene.traverse((object) => {
        if (object.isMesh) {
          const material = object.material;
          if (!object.geometry.hasAttribute('normal')) {
            object.geometry.computeVertexNormals();
          }
          object.material = new T.MeshLambertMaterial({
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
    () => showMessage('The chart\'s model could not be read; the counts are in the table.'),
  );
})();
