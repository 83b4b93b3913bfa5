.pragma library

// Pixel helpers over an image grabbed by TestCase.grabImage.

// Colour distance to `background`, largest channel difference in 0..255.
function distance(c, background) {
    return Math.max(Math.abs(c.r - background.r), Math.abs(c.g - background.g),
                    Math.abs(c.b - background.b)) * 255
}

// Bounding box of every pixel that differs from `background` by more than
// `threshold`; null when there is none.
function bounds(image, background, threshold) {
    var box = null
    for (var y = 0; y < image.height; ++y) {
        for (var x = 0; x < image.width; ++x) {
            if (distance(image.pixel(x, y), background) > threshold) {
                if (!box) {
                    box = { left: x, top: y, right: x, bottom: y }
                } else {
                    box.left = Math.min(box.left, x)
                    box.right = Math.max(box.right, x)
                    box.top = Math.min(box.top, y)
                    box.bottom = Math.max(box.bottom, y)
                }
            }
        }
    }
    return box
}

function count(image, predicate) {
    var n = 0
    for (var y = 0; y < image.height; ++y)
        for (var x = 0; x < image.width; ++x)
            if (predicate(image.pixel(x, y)))
                ++n
    return n
}
