// What the chart's web page takes from OGL. esbuild keeps only these and what
// they need, as the global PagehitOgl.
export { Camera, Geometry, Mesh, Program, Renderer, Transform, Vec3 } from 'ogl';
