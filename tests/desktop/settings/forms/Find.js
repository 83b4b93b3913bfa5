.pragma library

// The first item of the tree under `item` whose objectName is `name`.
function find(item, name) {
    if (item.objectName === name)
        return item
    for (var i = 0; i < item.children.length; ++i) {
        var found = find(item.children[i], name)
        if (found)
            return found
    }
    return null
}
