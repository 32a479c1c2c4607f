unit Unit1;

interface

uses
  Classes, Forms;

type
  TForm1 = class(TDataModule)
    procedure Button1Click(Sender: TObject);
    procedure FormCreate(Sender: TObject);
  private
  end;

var
  Form1: TForm1;

implementation

procedure TForm1.Button1Click(Sender: TObject);
begin
  case Tag of 1: ; end;
end;

procedure TForm1.FormCreate(Sender: TObject);
begin
end;

end.
