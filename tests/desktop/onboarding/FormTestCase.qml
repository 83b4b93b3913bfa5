import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

// A test case over one form at a time, with the globals back at their first
// values and the call record empty.
TestCase {
    id: testCase

    width: 646
    height: 844
    visible: true
    when: windowShown

    function init() {
        recorder.reset()
        mouseMove(testCase, width - 2, height - 2)
    }

    function make(component, properties) {
        var form = createTemporaryObject(component, testCase, properties || {})
        verify(form)
        waitForRendering(form)
        return form
    }

    function descendants(item) {
        var all = []
        var children = item.children
        for (var i = 0; i < children.length; ++i) {
            all.push(children[i])
            all = all.concat(descendants(children[i]))
        }
        return all
    }

    function find(root, name) {
        var found = descendants(root).filter(o => o.objectName === name)
        verify(found.length === 1, name + ": " + found.length + " found")
        return found[0]
    }

    function pos(item, root) {
        return item.mapToItem(root, 0, 0)
    }

    function expectPixel(image, x, y, colour, what) {
        var actual = image.pixel(x, y)
        var expected = Qt.color(colour)
        var ok = Math.abs(actual.r - expected.r) * 255 <= 6 && Math.abs(actual.g - expected.g) * 255 <= 6
                 && Math.abs(actual.b - expected.b) * 255 <= 6
        verify(ok, (what || "") + " (" + x + "," + y + "): " + actual + ", expected " + colour)
    }

    // The accessible nodes of shown texts, as the tree reports them.
    function readTexts(texts) {
        return texts.map(text => ["StaticText", text])
    }
    // The text of a key and the lines of a key in the current language.
    function tr(key) { return Tr.tr(UiText.language, key) }
    function trLines(key) { return Tr.tr_lines(UiText.language, key) }

    function save(item, name) {
        grabImage(item).save(screenshotDir + "/" + name + ".png")
    }
}
