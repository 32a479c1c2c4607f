object StatusForm: TStatusForm
  Left = 0
  Top = 0
  Caption = 'Player'
  ClientHeight = 200
  ClientWidth = 528
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  Menu = MainMenu1
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Status: TStatusBar
    Left = 0
    Top = 181
    Width = 528
    Height = 19
    Panels = <
      item
        Width = 120
      end
      item
        Width = 200
      end>
  end
  object View: TPanel
    Left = 0
    Top = 0
    Width = 528
    Height = 181
    Align = alClient
    PopupMenu = Popup
    TabOrder = 1
  end
  object Actions: TActionList
    Images = Glyphs
    object ActionZoomIn: TAction
      Caption = 'Zoom In'
      Hint = 'Closer'
      ShortCut = 16457
      OnExecute = ZoomInExecute
      OnUpdate = ZoomInUpdate
    end
    object ActionZoomOut: TAction
      Caption = 'Zoom Out'
      OnExecute = ZoomOutExecute
    end
  end
  object Popup: TPopupMenu
    object ZoomIn1: TMenuItem
      Action = ActionZoomIn
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object Close1: TMenuItem
      Caption = 'Close....'
      OnClick = CloseClick
    end
  end
  object MainMenu1: TMainMenu
    object View1: TMenuItem
      Caption = '&View'
      object ZoomOut1: TMenuItem
        Action = ActionZoomOut
      end
    end
  end
  object Glyphs: TImageList
    Left = 8
    Top = 8
  end
end
