// What the chart's web page takes from three.js. esbuild keeps only these and
// what they need, as the global PagehitThree.
export {
  Box3,
  Color,
  DirectionalLight,
  DoubleSide,
  LinearSRGBColorSpace,
  MOUSE,
  MeshBasicMaterial,
  MeshLambertMaterial,
  PerspectiveCamera,
  Scene,
  Sphere,
  Vector3,
  WebGLRenderer,
} from 'three';
export { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
export { OrbitControls } from 'three/addons/controls/OrbitControls.js';
export { CSS2DObject, CSS2DRenderer } from 'three/addons/renderers/CSS2DRenderer.js';
