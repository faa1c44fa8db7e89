// Tessaro's side of the link to Corvane.
