import QtQuick
import Qorvan

// The attempts list's header: the progress chart above the cards, at their
// width, scrolling with them; nothing below two attempts.
Item {
    id: header
    required property ListView listView

    AttemptProgress {
        id: progress
    }

    // The list's content lies at its left margin; the chart spans the cards' width.
    width: header.listView.width - header.listView.leftMargin - header.listView.rightMargin
    height: progress.shown ? chart.height + header.listView.spacing : 0

    // A list at its top stays there when the chart comes or goes: a load's
    // end puts the cards at the top, and the chart that comes with them must
    // not be left above the view (the list keeps its place otherwise).
    property bool listAtTop: true
    Connections {
        target: header.listView
        function onContentYChanged() {
            header.listAtTop = header.listView.atYBeginning
        }
        function onOriginYChanged() {
            if (header.listAtTop)
                header.listView.contentY = header.listView.originY - header.listView.topMargin
        }
    }

    ProgressChart {
        id: chart
        objectName: "progressChart"
        visible: progress.shown
        width: Math.min(header.width, AppThemes.readableWidth)
        x: (header.width - width) / 2
        points: progress.points
        summary: progress.summary
        caption: progress.caption
        firstDate: progress.firstDate
        lastDate: progress.lastDate
    }
}
