// What the chart's web page takes from OGL. esbuild keeps only these and what
// they need, as the global PagehitOgl.
export { Camera, GLTFLoader, Program, Renderer, Transform, Vec3 } from 'ogl';
