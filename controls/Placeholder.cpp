// The display controls.
