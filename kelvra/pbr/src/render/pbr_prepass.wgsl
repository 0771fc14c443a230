// The standard material's prepass fragment shader.
