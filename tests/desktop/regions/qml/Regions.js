.pragma library

// Region records for the fixture: `n` plain rows with ids from `first`.
function plain(n, first) {
    var out = []
    for (var i = 0; i < n; ++i)
        out.push({ id: (first || 1) + i, name: "Region " + i, city: "City " + i, flag_text: "R" })
    return out
}

function rowsOf(page) {
    var out = []
    var column = page.list.contentItem.children[0]
    for (var i = 0; i < column.children.length; ++i)
        if (column.children[i].hasOwnProperty("header_height"))
            out.push(column.children[i])
    return out
}

// Largest channel difference, 0..255.
function distance(c, hex) {
    var want = Qt.color(hex)
    return Math.max(Math.abs(c.r - want.r), Math.abs(c.g - want.g), Math.abs(c.b - want.b)) * 255
}

// `top` drawn at `alpha` over `bottom`.
function blend(top, bottom, alpha) {
    var a = Qt.color(top), b = Qt.color(bottom)
    return Qt.rgba(a.r * alpha + b.r * (1 - alpha), a.g * alpha + b.g * (1 - alpha),
                   a.b * alpha + b.b * (1 - alpha), 1)
}
