// The standard material's fragment shader.
