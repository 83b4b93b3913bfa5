import QtQuick
import QtTest
import Ravu.Globals
import RavuConnect

TestCase {
    id: testCase
    name: "RegionsScreenshots"
    width: 476
    height: 844
    visible: true
    when: windowShown

    Component { id: hostComponent; Host {} }

    function regions(language) {
        var en = language === 1
        var header = regionsFixture.tr(language, "regular_servers")
        return [
            { id: 1, name: en ? "Germany" : "Германия", city: en ? "Frankfurt" : "Франкфурт", flag_text: "🇩🇪",
              header: header, flag_w: 60, flag_h: 36, flag_colors: ["#000000", "#DD0000", "#FFCE00"] },
            { id: 2, name: en ? "Netherlands" : "Нидерланды", city: en ? "Amsterdam" : "Амстердам", flag_text: "🇳🇱",
              youtube_ad_free: true },
            { id: 3, name: en ? "Finland" : "Финляндия", city: en ? "Helsinki" : "Хельсинки", flag_text: "🇫🇮" },
            { id: 4, name: en ? "France" : "Франция", city: en ? "Paris" : "Париж", flag_text: "",
              flag_w: 60, flag_h: 40, flag_colors: ["#0055A4", "#FFFFFF", "#EF4135"] },
            { id: 5, name: en ? "Sweden" : "Швеция", city: en ? "Stockholm" : "Стокгольм", flag_text: "🇸🇪" },
            { id: 6, name: en ? "Poland" : "Польша", city: en ? "Warsaw" : "Варшава", flag_text: "П" },
            { id: 7, name: en ? "Anywhere" : "Любой", city: en ? "Fastest" : "Самый быстрый", flag_text: "🌍",
              globe: true },
            { id: 8, name: en ? "Kazakhstan" : "Казахстан", city: en ? "Almaty" : "Алматы", flag_text: "🇰🇿" },
            { id: 9, name: en ? "Turkey" : "Турция", city: en ? "Istanbul" : "Стамбул", flag_text: "🇹🇷" },
            { id: 10, name: en ? "Latvia" : "Латвия", city: en ? "Riga" : "Рига", flag_text: "",
              flag_w: 40, flag_h: 20, flag_colors: ["#9E3039", "#FFFFFF", "#9E3039"] },
            { id: 11, name: en ? "Estonia" : "Эстония", city: en ? "Tallinn" : "Таллин", flag_text: "🇪🇪" },
            { id: 4294967301, name: en ? "Japan" : "Япония", city: en ? "Tokyo" : "Токио", flag_text: "🇯🇵" },
        ]
    }

    function test_shots_data() {
        return [
            { tag: "ru subscribed", language: 0, subscription: 1, file: "regions_ru_subscribed.png" },
            { tag: "ru locked", language: 0, subscription: 0, file: "regions_ru_locked.png" },
            { tag: "en subscribed", language: 1, subscription: 1, file: "regions_en_subscribed.png" },
            { tag: "en locked", language: 1, subscription: 0, file: "regions_en_locked.png" },
        ]
    }

    function test_shots(data) {
        regionsFixture.reset()
        regionsFixture.set_language(data.language)
        regionsFixture.set_rows(regions(data.language))
        regionsFixture.set_selected_id(3)
        regionsFixture.set_subscription(data.subscription)
        var host = createTemporaryObject(hostComponent, testCase)
        mouseMove(host, 300, 81 + 102 + 69 + 30)
        wait(50)
        var image = grabImage(host)
        compare(image.width, 476)
        image.save(artefactDir + "/" + data.file)
    }
}
