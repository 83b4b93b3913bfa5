.pragma library

// Lengths of the forms are single precision: results are stored as such.
function f32(value) {
    return Math.fround(value)
}

// The larger of two lengths; a value that is not a number yields to the other.
function larger(a, b) {
    if (isNaN(a))
        return b
    if (isNaN(b))
        return a
    return a > b ? a : b
}

// The smaller of two lengths; a value that is not a number yields to the other.
function smaller(a, b) {
    if (isNaN(a))
        return b
    if (isNaN(b))
        return a
    return a < b ? a : b
}

// The toolkit rounds every font size to whole pixels: a size with a fraction
// is laid out at the nearest whole size and scaled to the size asked for.
function font_pixels(size) {
    return Math.max(1, Math.round(size))
}

function font_scale(size) {
    return size > 0 ? size / font_pixels(size) : 1
}
