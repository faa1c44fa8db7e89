#pragma once
// The framed protocol between Tessaro and its Corvane child (one JSON object per line).
